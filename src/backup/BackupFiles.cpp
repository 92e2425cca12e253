/*
 * Takes exclusive scratch folders, and lists, copies, moves and deletes files and folder trees,
 * mostly with POSIX calls so that links are handled as links and errors keep their system text. A
 * scratch folder is owned through an open descriptor that carries its flock lock: take tries
 * numbered names through holdNew and holdExisting, and release or the destructor gives the folder
 * up. clearDirFd is the recursive delete behind both scratch folders and DeleteFolderTree.
 * MoveEntry renames where it can and otherwise goes through copyTree and CopyFileReplacing.
 */
#include "backup/BackupFiles.h"

#include "store/DbfTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vodra::backup {

namespace {

QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

// The error number is a parameter because errno must be read at the call, before the string work
// here can change it.
void setError(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + ": " + systemErrorText(err);
}

// Removes everything inside the open folder, never following links.
bool clearDirFd(int dirFd, int* err)
{
    // closedir also closes the descriptor given to fdopendir, while the caller still needs dirFd
    // for the calls below and its lock; hence a duplicate.
    const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) {
        *err = errno;
        return false;
    }
    DIR* dir = ::fdopendir(dupFd);
    if (!dir) {
        *err = errno;
        ::close(dupFd);
        return false;
    }
    // The names are collected before anything is deleted, since it is unspecified what readdir
    // returns for entries removed during the scan. Closing the stream first also leaves just one
    // descriptor open per level of nesting.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st;
        // A link to a folder is seen as a link and unlinked below, so its target is not entered.
        // An entry that vanished meanwhile is as good as deleted.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *err = errno;
                ok = false;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was replaced by a link since the
            // fstatat call.
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                *err = errno;
                ok = false;
                // One stubborn entry does not stop the rest from being deleted; *err ends up with
                // the last failure.
                continue;
            }
            const bool subOk = clearDirFd(sub, err);
            ::close(sub);
            if (!subOk || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                // When the inner call failed it has already set *err, and errno may since have
                // been changed by close.
                if (subOk)
                    *err = errno;
                ok = false;
            }
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            *err = errno;
            ok = false;
        }
    }
    return ok;
}

// Copies from the current position of both descriptors to the end of the input. The caller opens
// them, closes them and removes a partial target.
bool copyFd(int in, int out, int* err)
{
    // copy_file_range lets the kernel share or copy the blocks without a trip through user
    // space; older kernels and some file systems refuse it, then a plain loop does the work.
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            // With null offsets the kernel advances the positions of both files, so the plain loop
            // can take over in mid-file without repeating or skipping bytes. One call copies at
            // most 1 GiB; 0 means the end of the input.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EPERM) {
                // These codes can mean merely that this way of copying is refused. If the fault is
                // a real one, read or write reports it in the next round.
                kernelCopy = false;
                continue;
            }
            *err = errno;
            return false;
        }
        // One buffer of 1 MiB per thread, reused from file to file, as it would be large for the
        // stack.
        static thread_local std::vector<char> buf(1 << 20);
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        // write may take fewer bytes than asked: of 1048576 bytes it may accept 4096, and the next
        // call then starts at 4096 with 1044480 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                *err = errno;
                return false;
            }
            done += w;
        }
    }
}

// Stops at the first failure and leaves what it has copied so far; MoveEntry cleans that up.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    struct stat st;
    if (::lstat(enc(from).constData(), &st) != 0) {
        setError(error, from, errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator. It returns at most PATH_MAX bytes, so the one extra element
        // always has room for the zero.
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(enc(from).constData(), target.data(), PATH_MAX);
        if (n < 0) {
            setError(error, from, errno);
            return false;
        }
        target[size_t(n)] = 0;
        if (::symlink(target.data(), enc(to).constData()) != 0) {
            setError(error, to, errno);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return CopyFileReplacing(from, to, error);
    // An existing folder is accepted and filled. The mode of a new one is the source's, less the
    // bits of the umask.
    if (::mkdir(enc(to).constData(), st.st_mode & 07777) != 0 && errno != EEXIST) {
        setError(error, to, errno);
        return false;
    }
    const QStringList names =
        QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!copyTree(from + "/" + name, to + "/" + name, error))
            return false;
    }
    return true;
}

} // namespace

QString systemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// ---- ScratchFolder -----------------------------------------------------------------------

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd)
{
    // A descriptor of -1 marks an object that owns nothing. Without this the moved-from object's
    // destructor would delete the folder the new owner is using.
    other.m_fd = -1;
    other.m_path.clear();
}

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept
{
    // Without this test, assigning an object to itself would release its own folder.
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        other.m_fd = -1;
        other.m_path.clear();
    }
    return *this;
}

ScratchFolder::~ScratchFolder()
{
    release();
}

// May be called repeatedly: after the first call m_fd is -1 and the result is true. False means
// that clearing or removing the folder reported a failure; the object gives up its hold even then.
bool ScratchFolder::release()
{
    if (m_fd < 0)
        return true;
    int err = 0;
    bool ok = clearDirFd(m_fd, &err);
    // The folder is removed while the lock is still held. Closing first would let another run take
    // the folder and then lose it to this rmdir.
    if (::rmdir(enc(m_path).constData()) != 0 && errno != ENOENT)
        ok = false;
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    return ok;
}

namespace {

// Opens and locks an existing folder of ours and empties it; -1 when the number is held.
int holdExisting(const QByteArray& p)
{
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1; // a link, a file or an unreadable entry: not ours to clean
    struct stat st;
    // The tests run from left to right, so the lock is tried only on a folder owned by this user.
    // LOCK_NB makes a folder in use fail at once, and take goes on to the next number.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    int err = 0;
    // Clearing must follow the lock, or the files of a running save or restore would be deleted. A
    // folder left by a run that ended early has no lock any more, because the system drops it with
    // the process, and can be reused.
    if (!clearDirFd(fd, &err) || ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return -1;
    }
    // The descriptor stays open on purpose: closing it would drop the lock.
    return fd;
}

int holdNew(const QByteArray& p)
{
    // mkdir either creates the folder or fails with EEXIST, so two runs cannot both believe they
    // made it. Mode 0700 keeps other users out of the copied data.
    if (::mkdir(p.constData(), 0700) != 0)
        return errno == EEXIST ? holdExisting(p) : -1;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd); // another run took it between our mkdir and the lock
        return -1;
    }
    return fd;
}

} // namespace

// Holds the first number that is free. If another run has BkRst0, the result is BkRst1; with a
// count of 50 the last name tried is BkRst49, after which an object without a folder is returned.
ScratchFolder ScratchFolder::take(const QString& base, const QString& prefix, int count)
{
    ScratchFolder s;
    const QString cleanBase = QDir::cleanPath(base);
    // An empty base must be refused: the path built below would start with "/" and lie in the root
    // folder.
    if (cleanBase.isEmpty() || !QDir().mkpath(cleanBase))
        return s;
    for (int n = 0; n < count; ++n) {
        const QString path = cleanBase + "/" + prefix + QString::number(n);
        const int fd = holdNew(enc(path));
        if (fd >= 0) {
            s.m_path = path;
            s.m_fd = fd;
            return s;
        }
    }
    return s;
}

ScratchFolder ScratchFolder::takeSave(const QString& windowsFolder)
{
    return take(windowsFolder, QStringLiteral("Zelvik"), 100);
}

ScratchFolder ScratchFolder::takeRestore(const QString& tempFolder)
{
    return take(tempFolder, QStringLiteral("BkRst"), 50);
}

// ---- folders and files -------------------------------------------------------------------

QStringList ListNonEmptyFiles(const QString& folder)
{
    QStringList out;
    // QDir takes an empty path as the current directory, whose files would otherwise be listed.
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    const QFileInfoList infos =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Size 0 is left out, and so are links that lead nowhere, for which isFile is false. The paths
    // are absolute and sorted by name, which also fixes the order of the archive's entries.
    for (const QFileInfo& fi : infos) {
        if (fi.isFile() && fi.size() > 0)
            out << fi.absoluteFilePath();
    }
    return out;
}

// Gives the complete list or an empty one, never a part. Journals are not listed themselves; each
// one found first has its table passed to recoverTable.
QStringList ListDataFiles(const QString& folder, QString* error)
{
    QStringList out;
    for (const QString& f : ListNonEmptyFiles(folder)) {
        const QString name = QFileInfo(f).fileName();
        if (!store::isTableJournal(name)) {
            out << f;
            continue;
        }
        // Cuts the 8 characters of "-journal": "STOC.DBF-journal" leads to "STOC.DBF".
        const QString table = f.left(f.size() - int(qstrlen("-journal")));
        bool done = false;
        try {
            done = store::recoverTable(table);
        } catch (const store::StoreError& e) {
            if (error)
                *error = e.message();
            return {};
        }
        if (!done) {
            if (error)
                *error = QStringLiteral("Tabela %1 este in curs de modificare pe alt calculator; salvarea se "
                                        "poate face dupa ce modificarea se termina. Incercati din nou.")
                             .arg(table);
            return {};
        }
    }
    return out;
}

// Also takes a single file or a link, which rollBack relies on. A path that does not exist counts
// as deleted, so ReplaceDataFolder works when there is no DataBAK yet.
bool DeleteFolderTree(const QString& path, QString* error)
{
    const QByteArray p = enc(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, path, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(p.constData()) != 0) {
            setError(error, path, errno);
            return false;
        }
        return true;
    }
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, path, errno);
        return false;
    }
    int err = 0;
    const bool cleared = clearDirFd(fd, &err);
    ::close(fd);
    if (!cleared) {
        setError(error, path, err);
        return false;
    }
    if (::rmdir(p.constData()) != 0) {
        setError(error, path, errno);
        return false;
    }
    return true;
}

// Not recursive: real subfolders stay, links to folders are unlinked. It goes on after a failure,
// and *error then names the last entry that could not be removed.
bool EmptyFolder(const QString& folder, QString* error)
{
    const QDir dir(folder);
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool ok = true;
    for (const QFileInfo& fi : infos) {
        if (fi.isDir() && !fi.isSymLink())
            continue;
        if (::unlink(enc(fi.absoluteFilePath()).constData()) != 0 && errno != ENOENT) {
            setError(error, fi.absoluteFilePath(), errno);
            ok = false;
        }
    }
    return ok;
}

// The two paths must name different files, because O_TRUNC empties the target before the first
// byte is read.
bool CopyFileReplacing(const QString& from, const QString& to, QString* error)
{
    const int in = ::open(enc(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, from, errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        setError(error, from, errno);
        ::close(in);
        return false;
    }
    // Folders, devices and pipes are refused before the target is opened, so an existing target
    // keeps its content.
    if (!S_ISREG(st.st_mode)) {
        setError(error, from, EINVAL);
        ::close(in);
        return false;
    }
    // O_NOFOLLOW refuses a link at the target rather than overwriting the file it points to. The
    // source's mode applies only when the target is created.
    const int out =
        ::open(enc(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        setError(error, to, errno);
        ::close(in);
        return false;
    }
    int err = 0;
    bool ok = copyFd(in, out, &err);
    // The times come from the fstat made before reading and are set after the last write, which
    // would change them. A failure here does not fail the copy.
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    // Some file systems report a failed write only at close, so a copy counts as complete only
    // after this call.
    if (::close(out) != 0 && ok) {
        err = errno;
        ok = false;
    }
    ::close(in);
    if (!ok) {
        setError(error, to, err);
        ::unlink(enc(to).constData());
    }
    return ok;
}

// rename replaces an existing file at the target in one step, which placeNewFiles relies on for
// files of size 0.
bool MoveEntry(const QString& from, const QString& to, QString* error)
{
    if (::rename(enc(from).constData(), enc(to).constData()) == 0)
        return true;
    // EXDEV means that the paths are on different file systems, as the temporary and the data
    // folder may be; only then is copying worthwhile.
    if (errno != EXDEV) {
        setError(error, from, errno);
        return false;
    }
    // The source is untouched until the copy is complete, so a failed copy only needs its partial
    // target removed.
    if (!copyTree(from, to, error)) {
        DeleteFolderTree(to);
        return false;
    }
    // A false result here means that the target is complete but the source could not be fully
    // removed.
    return DeleteFolderTree(from, error);
}

} // namespace vodra::backup
