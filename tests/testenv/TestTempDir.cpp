// TestTempDir.cpp: linked into every test executable. Gives each test process a temporary folder of
// its own, so that two runs at once (or two test programs of one run) never write over each
// other's fixture files: before main() runs, TEST_TMPDIR (which testing::TempDir() returns) is set
// to a new folder made with mkdtemp under the caller's TEST_TMPDIR, TMPDIR or /tmp, and the folder
// is removed with everything in it when the process exits. PSTSTRELL_KEEP_TEST_FILES keeps it.
#include <cstdlib>
#include <cstdio>
#include <string>

#include <ftw.h>
#include <unistd.h>

namespace
{

std::string gFolder; // the folder made for this process; empty when none could be made
pid_t gOwner = 0;    // the process that made it

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

void removeFolder()
{
    // Only the process that made the folder removes it: a child started with fork() and ending
    // with exit() would otherwise delete it under its parent.
    if (!gFolder.empty() && getpid() == gOwner && !std::getenv("PSTSTRELL_KEEP_TEST_FILES"))
        nftw(gFolder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

struct TestTempDir {
    TestTempDir()
    {
        std::string base;
        for (const char *name : {"TEST_TMPDIR", "TMPDIR"}) {
            const char *value = std::getenv(name);
            if (value && *value) {
                base = value;
                break;
            }
        }
        if (base.empty())
            base = "/tmp";
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        std::string pattern = base + "/pststrell-test-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return; // the tests then use the caller's folder
        }
        gFolder = pattern;
        gOwner = getpid();
        setenv("TEST_TMPDIR", (gFolder + "/").c_str(), 1);
        std::atexit(removeFolder);
    }
};

const TestTempDir gTestTempDir;

} // namespace
