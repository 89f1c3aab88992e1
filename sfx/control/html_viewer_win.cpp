/*
 * Shows a script's text in an embedded web browser on Windows, falling back to the plain text in
 * the existing text control. ShowHtml puts the plain form into the control at once, creates a
 * hidden host window over it, builds the browser into that window and navigates to a blank page.
 * The browser's events come back as messages to the host window and trigger OnDocumentComplete,
 * which streams the real document in and shows the host window in place of the control. A
 * navigation error, or the timer running out before that, goes to OnLoadFailed. DestroyViewer
 * undoes every step in reverse, and each path that gives up calls it, so the control is what
 * remains.
 */
#include <windows.h>
// After windows.h, which they need.
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ole2.h>

#include "sfx/control/html_viewer_win.h"

#include <cstdint>
#include <new>

#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/html_text.h"

namespace zvx {

namespace {

// The interface ids, kept here: the system's id library holds every id of a
// header in one piece and would bring thousands of them into the module.
constexpr GUID OleId(unsigned long n) { return {n, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
// The ids made with OleId differ from one another only in their first field.
constexpr GUID kIUnknown = OleId(0x00000000);
constexpr GUID kIOleObject = OleId(0x00000112);
constexpr GUID kIOleInPlaceObject = OleId(0x00000113);
constexpr GUID kIOleWindow = OleId(0x00000114);
constexpr GUID kIOleInPlaceUIWindow = OleId(0x00000115);
constexpr GUID kIOleInPlaceFrame = OleId(0x00000116);
constexpr GUID kIOleClientSite = OleId(0x00000118);
constexpr GUID kIOleInPlaceSite = OleId(0x00000119);
constexpr GUID kIDispatch = OleId(0x00020400);
constexpr GUID kIDocHostUIHandler = {0xbd3f23c0, 0xd43e, 0x11cf, {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};
constexpr GUID kIConnectionPointContainer = {
    0xb196b284, 0xbab4, 0x101a, {0xb6, 0x9c, 0x00, 0xaa, 0x00, 0x34, 0x1d, 0x07}};
constexpr GUID kIPersistStreamInit = {0x7fd52380, 0x4e07, 0x101b, {0xae, 0x2d, 0x08, 0x00, 0x2b, 0x2e, 0xc7, 0x13}};
constexpr GUID kIWebBrowser2 = {0xd30c1661, 0xcdaf, 0x11d0, {0x8a, 0x3e, 0x00, 0xc0, 0x4f, 0xc9, 0xe2, 0x6e}};
constexpr GUID kDWebBrowserEvents2 = {0x34a715a0, 0x6587, 0x11d0, {0x92, 0x4a, 0x00, 0x20, 0xaf, 0xc7, 0xac, 0x4d}};

const wchar_t kHostClass[] = L"ZvxHtmlClassName";
// Posted by the browser's events: the blank page is there, or it never will be.
constexpr UINT kDocumentReady = WM_APP + 20;
constexpr UINT kLoadFailed = WM_APP + 21;
// The timer on the host window that ends the wait; its WM_TIMER is handled as a failed load.
constexpr UINT_PTR kLoadTimer = 1;
// A browser that has not loaded the blank page by then never will (one
// without an HTML engine reports nothing at all, or only a navigation error).
constexpr UINT kLoadWaitMs = 3000;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Zero until WM_CREATE stores the viewer, and zero again after DestroyViewer clears it, so late
  // messages reach no viewer.
  auto* viewer = reinterpret_cast<HtmlViewer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      viewer = static_cast<HtmlViewer*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(viewer));
      // This runs inside CreateWindowExW, so host_ is set before that call returns; ShowHtml
      // checks host_ instead of the returned handle.
      viewer->OnCreate(window);
      return 0;
    }
    case kDocumentReady:
      if (viewer != nullptr) viewer->OnDocumentComplete();
      return 0;
    case kLoadFailed:
    // The load timer firing counts as a failure; OnLoadFailed ignores it once the document has
    // loaded.
    case WM_TIMER:
      if (viewer != nullptr) viewer->OnLoadFailed();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

// The browser's container: client site, in-place site and frame, and host UI
// handler, with the event sink for DWebBrowserEvents2 beside it.
class BrowserSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDocHostUIHandler {
 public:
  // The site starts with one reference, the viewer's own, which DestroyViewer drops; the browser
  // adds its own through SetClientSite.
  explicit BrowserSite(HWND host) : host_(host) {}

  HWND host_;
  // Null once the viewer has let go: late events then go nowhere.
  HWND notify_ = nullptr;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Each interface is handed out as the base whose table it uses. IOleWindow comes from the
    // in-place site and IOleInPlaceUIWindow from the frame, the classes that derive from them.
    if (iid == kIUnknown || iid == kIOleClientSite) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (iid == kIOleInPlaceSite || iid == kIOleWindow) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == kIOleInPlaceFrame || iid == kIOleInPlaceUIWindow) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == kIDocHostUIHandler) {
      *out = static_cast<IDocHostUIHandler*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The out pointer counts as a reference, as it does for every successful QueryInterface.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    // The destructor is private, so the last Release is the only way the site is deleted.
    if (left == 0) delete this;
    return left;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, for both the in-place site and the frame
  STDMETHODIMP GetWindow(HWND* out) override {
    *out = IsWindow(host_) ? host_ : nullptr;
    return *out != nullptr ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame returned through the out pointer carries a reference of its own.
    AddRef();
    *document = nullptr;
    // The browser fills the whole host window; position and clip are the same rectangle.
    GetClientRect(host_, position);
    GetClientRect(host_, clip);
    info->fMDIApp = FALSE;
    info->hwndFrame = host_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return E_NOTIMPL; }

  // IDocHostUIHandler
  STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_FALSE; }
  STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
    info->dwFlags = DOCHOSTUIFLAG_DPI_AWARE | DOCHOSTUIFLAG_ENABLE_REDIRECT_NOTIFICATION;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
  }
  STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                      IOleInPlaceUIWindow*) override {
    return S_FALSE;
  }
  STDMETHODIMP HideUI() override { return S_OK; }
  STDMETHODIMP UpdateUI() override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
  STDMETHODIMP GetOptionKeyPath(LPOLESTR* out, DWORD) override {
    *out = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget**) override { return E_NOTIMPL; }
  STDMETHODIMP GetExternal(IDispatch** out) override {
    *out = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
    *out = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override {
    *out = nullptr;
    return S_FALSE;
  }

  // The event sink; its references count on the site.
  class Events : public IDispatch {
   public:
    explicit Events(BrowserSite& site) : site_(site) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
      // Also answers to the event interface's id, handing out the same IDispatch.
      if (iid == kIUnknown || iid == kIDispatch || iid == kDWebBrowserEvents2) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The sink has no count of its own: while the browser holds the sink, the site stays alive.
    STDMETHODIMP_(ULONG) AddRef() override { return site_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return site_.Release(); }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
      *count = 0;
      return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      // Handled later from the message loop: the browser is in the middle of
      // a call here and must not be released under it.
      if (site_.notify_ != nullptr) {
        if (id == DISPID_DOCUMENTCOMPLETE) PostMessageW(site_.notify_, kDocumentReady, 0, 0);
        if (id == DISPID_NAVIGATEERROR) PostMessageW(site_.notify_, kLoadFailed, 0, 0);
      }
      return S_OK;
    }

   private:
    BrowserSite& site_;
  };
  // Embedded in the site, so its address is valid exactly as long as the site is.
  Events events_{*this};

 private:
  virtual ~BrowserSite() = default;
  ULONG references_ = 1;
};

namespace {

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Returns the browser's DWebBrowserEvents2 point with a reference the caller releases, or null.
IConnectionPoint* BrowserEventPoint(IUnknown* browser) {
  IConnectionPointContainer* container = nullptr;
  if (FAILED(browser->QueryInterface(kIConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
    return nullptr;
  }
  IConnectionPoint* point = nullptr;
  container->FindConnectionPoint(kDWebBrowserEvents2, &point);
  container->Release();
  return point;
}

}  // namespace

void HtmlViewer::ShowHtml(void* target, const WideString& text) {
  // A viewer may be shown again; whatever an earlier call built is torn down first.
  DestroyViewer();
  HWND control = static_cast<HWND>(target);
  target_ = target;
  text_ = text;
  loaded_ = false;
  // The plain form goes into the text control first, so something readable is shown whether or not
  // the browser ever loads.
  SetWindowTextW(control, WinText(HtmlToPlainText(text)));
  ShowWindow(control, SW_SHOW);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class = {};
  window_class.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  window_class.lpfnWndProc = HostWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  window_class.lpszClassName = kHostClass;
  RegisterClassW(&window_class);  // fails harmlessly when it is there already

  HWND parent = GetParent(control);
  RECT r = {};
  GetWindowRect(control, &r);
  // Maps the control's screen rectangle into the parent's client coordinates, so the host window
  // sits over the control, one unit narrower on each side.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  // Hidden until the document is loaded; the text control shows the text meanwhile.
  CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPCHILDREN, r.left + 1, r.top, r.right - r.left - 2,
                  r.bottom - r.top, parent, nullptr, instance, this);
  // host_ is set by WM_CREATE through OnCreate; null here means the window could not be created.
  if (host_ == nullptr) return;
  if (!BuildBrowser()) {
    DestroyViewer();  // the plain text stays
    return;
  }
  // The wait starts only once the browser is built; OnDocumentComplete stops it.
  SetTimer(static_cast<HWND>(host_), kLoadTimer, kLoadWaitMs, nullptr);
  VARIANT empty;
  VariantInit(&empty);
  BSTR blank = SysAllocString(L"about:blank");
  // The real text cannot be loaded until the blank page's DocumentComplete event arrives;
  // LoadDocument then puts it in.
  const HRESULT navigated = static_cast<IWebBrowser2*>(browser_)->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);
  if (FAILED(navigated)) DestroyViewer();
}

void HtmlViewer::OnCreate(void* host) { host_ = host; }

bool HtmlViewer::BuildBrowser() {
  HWND host = static_cast<HWND>(host_);
  // On every false return below, the site stays in site_ and DestroyViewer releases it.
  site_ = new (std::nothrow) BrowserSite(host);
  if (site_ == nullptr) return false;
  CLSID id;
  IUnknown* control = nullptr;
  // Created from its ProgID rather than from a class id kept in the module.
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &id)) ||
      FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, kIUnknown,
                              reinterpret_cast<void**>(&control)))) {
    return false;
  }
  bool ok = false;
  IOleObject* object = nullptr;
  if (SUCCEEDED(control->QueryInterface(kIOleObject, reinterpret_cast<void**>(&object)))) {
    // From here on the browser holds the site; DestroyViewer lets go of both.
    browser_ = control;
    // browser_ holds a reference of its own, separate from control's, which is released at the end
    // either way.
    control->AddRef();
    object->SetClientSite(static_cast<IOleClientSite*>(site_));
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(kIPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      persist->Release();
    }
    RECT area = {};
    GetClientRect(host, &area);
    // All three verbs must succeed, in this order: in-place activation, showing, then UI
    // activation.
    ok = SUCCEEDED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, host, &area)) &&
         SUCCEEDED(object->DoVerb(OLEIVERB_SHOW, nullptr, site_, 0, host, &area)) &&
         SUCCEEDED(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site_, 0, host, &area));
    object->Release();
  }
  // browser_ becomes the IWebBrowser2 itself (the same object).
  void* browser = nullptr;
  if (ok) ok = SUCCEEDED(control->QueryInterface(kIWebBrowser2, &browser));
  if (ok) {
    // Drops the reference taken above; browser_ now holds the one from this QueryInterface.
    static_cast<IUnknown*>(browser_)->Release();
    browser_ = browser;
  }
  control->Release();
  if (!ok) return false;
  if (IConnectionPoint* point = BrowserEventPoint(static_cast<IUnknown*>(browser_))) {
    // The cookie is kept for Unadvise in DestroyViewer; notify_ is set only once events can
    // arrive.
    if (SUCCEEDED(point->Advise(&site_->events_, &event_cookie_))) site_->notify_ = host;
    point->Release();
  }
  // Without events the document's arrival would never be noticed.
  return site_->notify_ != nullptr;
}

void HtmlViewer::OnDocumentComplete() {
  // Only the first DocumentComplete is acted on; later ones, and any arriving after teardown, are
  // ignored.
  if (loaded_ || browser_ == nullptr) return;
  // Set before loading, so that if loading fails, DestroyViewer still shows the text control
  // again.
  loaded_ = true;
  if (!LoadDocument()) {
    DestroyViewer();
    return;
  }
  KillTimer(static_cast<HWND>(host_), kLoadTimer);
  ShowWindow(static_cast<HWND>(target_), SW_HIDE);
  ShowWindow(static_cast<HWND>(host_), SW_SHOW);
  UpdateWindow(static_cast<HWND>(host_));
}

void HtmlViewer::OnLoadFailed() {
  // After a successful load, a late error or timer changes nothing.
  if (!loaded_) DestroyViewer();
}

bool HtmlViewer::LoadDocument() {
  // The byte-order mark is added here, because HtmlDocument returns the text without one.
  const NarrowString utf8 = "\xEF\xBB\xBF" + WideToUtf8(HtmlDocument(text_));
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, utf8.size());
  if (memory == nullptr) return false;
  if (void* bytes = GlobalLock(memory)) {
    CopyMemory(bytes, utf8.data(), utf8.size());
    GlobalUnlock(memory);
  }
  IStream* stream = nullptr;
  // With TRUE the stream frees the memory when it is released; the memory is freed here only when
  // no stream was made.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return false;
  }
  bool ok = false;
  IDispatch* document = nullptr;
  if (SUCCEEDED(static_cast<IWebBrowser2*>(browser_)->get_Document(&document)) && document != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(document->QueryInterface(kIPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      // InitNew clears the blank page before Load reads the stream into the document.
      ok = SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
  return ok;
}

void HtmlViewer::DestroyViewer() {
  // Cleared first, so no event raised during teardown posts to the host window.
  if (site_ != nullptr) site_->notify_ = nullptr;
  if (browser_ != nullptr) {
    auto* browser = static_cast<IUnknown*>(browser_);  // an IWebBrowser2 once fully built
    if (event_cookie_ != 0) {
      if (IConnectionPoint* point = BrowserEventPoint(browser)) {
        // Disconnects the sink before the browser is closed, so the browser drops its references
        // to it.
        point->Unadvise(event_cookie_);
        point->Release();
      }
      event_cookie_ = 0;
    }
    IOleInPlaceObject* in_place = nullptr;
    if (SUCCEEDED(browser->QueryInterface(kIOleInPlaceObject, reinterpret_cast<void**>(&in_place)))) {
      in_place->UIDeactivate();
      in_place->InPlaceDeactivate();
      in_place->Release();
    }
    IOleObject* object = nullptr;
    if (SUCCEEDED(browser->QueryInterface(kIOleObject, reinterpret_cast<void**>(&object)))) {
      object->Close(OLECLOSE_NOSAVE);
      // Makes the browser let go of the site, so the site's last reference is the viewer's own,
      // released below.
      object->SetClientSite(nullptr);
      object->Release();
    }
    ReleaseAndClear(browser);
    browser_ = nullptr;
  }
  if (site_ != nullptr) {
    site_->Release();
    site_ = nullptr;
  }
  if (host_ != nullptr) {
    HWND host = static_cast<HWND>(host_);
    host_ = nullptr;
    // Clears the viewer pointer before DestroyWindow, so messages sent while the window dies do
    // not reach this viewer.
    SetWindowLongPtrW(host, GWLP_USERDATA, 0);
    DestroyWindow(host);
  }
  // The text control is the text area again, with the plain text on it.
  if (target_ != nullptr && loaded_) ShowWindow(static_cast<HWND>(target_), SW_SHOW);
}

}  // namespace zvx
