# Makes link_fixture/{target/inside.txt, link -> target} in the current
# folder: a folder link made from the Unix side, which Wine shows as a
# reparse point (Wine cannot make one itself).
file(REMOVE_RECURSE link_fixture)
file(MAKE_DIRECTORY link_fixture/target)
file(WRITE link_fixture/target/inside.txt "i")
file(CREATE_LINK target link_fixture/link SYMBOLIC)
