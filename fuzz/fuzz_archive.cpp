// Fuzzes the archive reader, from memory and from a file, extracting into a scratch folder.
// After every input it checks that nothing appeared outside that folder and that inside it
// there are only plain files, then empties it for the next input.

#include "backup/Archive.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Empty until LLVMFuzzerInitialize has made the folder, which removeRoot takes as the sign that
// there is nothing to remove.
std::string g_root;   // holds only "target" and "in.vodra"
std::string g_target; // where the entries go

// Leaves out "." and "..". A folder that cannot be opened aborts, since an empty list would let
// the checks pass without having looked.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        std::abort();
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

// An abort is how a finding reaches the fuzzer. It also skips the atexit handler, so the scratch
// folder stays behind for a look.
void checkAndClean()
{
    for (const std::string& name : namesIn(g_root)) {
        if (name != "target" && name != "in.vodra") {
            std::fprintf(stderr, "written outside the target folder: %s\n", name.c_str());
            std::abort();
        }
    }
    for (const std::string& name : namesIn(g_target)) {
        const std::string path = g_target + "/" + name;
        struct stat st;
        // lstat judges the entry itself; stat would follow a symbolic link and accept one that
        // points to a plain file.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "not a plain file in the target folder: %s\n", name.c_str());
            std::abort();
        }
        ::unlink(path.c_str());
    }
}

// Needs no recursion, because checkAndClean lets no subfolder pass.
void removeRoot()
{
    if (g_root.empty())
        return;
    for (const std::string& name : namesIn(g_target))
        ::unlink((g_target + "/" + name).c_str());
    ::rmdir(g_target.c_str());
    ::unlink((g_root + "/in.vodra").c_str());
    ::rmdir(g_root.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_archive.XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real path only after this
    // call.
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_root = pattern;
    g_target = g_root + "/target";
    if (::mkdir(g_target.c_str(), 0700) != 0)
        std::abort();
    std::atexit(removeRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No copy is made; the bytes stay valid because data outlives this call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString target = QString::fromStdString(g_target);
    // Whether the archive is accepted does not matter here, only what it leaves on disk.
    vodra::backup::ReadArchiveData(bytes, target);
    checkAndClean();

    const std::string file = g_root + "/in.vodra";
    {
        // The inner scope closes the file, so all bytes are written out before ReadArchive opens
        // it by name.
        QFile f(QString::fromStdString(file));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    }
    vodra::backup::ReadArchive(QString::fromStdString(file), target);
    checkAndClean();
    return 0;
}
