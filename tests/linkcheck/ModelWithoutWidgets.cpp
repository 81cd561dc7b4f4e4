// ModelWithoutWidgets.cpp: a program made of every object of the item model and of the libraries
// below it (pstcore, platform, common), linked whole and without Qt Widgets (tests/CMakeLists.txt).
// It exists to be linked: the build fails here when an object of those libraries needs a widget,
// even one that no tool happens to call. Run, it starts and ends.
int main()
{
    return 0;
}
