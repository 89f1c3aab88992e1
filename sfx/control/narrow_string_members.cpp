// The members of std::string the module calls, instantiated here. The
// library's own copies come as one object holding every member of the class,
// and the linker can drop none of them (on this target unwind data is always
// kept, and it keeps the code it describes): about 25 KB the module never
// runs. Linked into the module only.
//
// The library's explicit instantiation declarations are switched off in this
// file so that the members these call are instantiated here too; the file is
// built without inlining so that each of them gets its own copy.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
#include <string>

using String = std::string;
using Size = String::size_type;
template String::pointer String::_M_create(Size&, Size);
template void String::_M_dispose();
template void String::_M_construct(Size, char);
template void String::_M_construct(const char*, const char*, std::forward_iterator_tag);
template String& String::_M_append(const char*, Size);
template String& String::_M_replace(Size, Size, const char*, Size);
template void String::_S_copy(char*, const char*, Size);
template String& String::append(const char*);
template String::basic_string(const String&);
template String::basic_string(String&&);
template int String::compare(const String&) const;
template Size String::find(char, Size) const;
template String& String::insert(Size, const char*);
template String& String::insert(Size, const String&);
template void String::resize(Size);
