#include "pathfollower.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <climits>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int pollIntervalMs = 1000;
// When what the path leads to keeps changing while the watches are being set,
// it is looked at again this much later.
constexpr int retryMs = 50;
// The window reads the path 200 ms after setting it. A first look that ends
// later than this may come after that read, and miss a change made in between:
// it reports one.
constexpr int lateFirstLookMs = 150;
// As many links as the kernel follows before it gives up on a loop.
constexpr int maxLinks = 40;

struct Stat
{
    bool exists = false;
    bool isDirectory = false;
    bool isLink = false;
    QString linkTarget; // as written in the link: relative to its folder, or absolute
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = 0;      // nanoseconds
    qint64 statusChanged = 0; // nanoseconds
};

enum class Links { Follow, Keep };

// What a path names; with Links::Keep a link at its end is described itself.
// Nothing is opened.
Stat statOf(const QString &path, Links links)
{
    Stat result;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if ((links == Links::Follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return result;
    result.exists = true;
    result.isDirectory = S_ISDIR(st.st_mode);
    result.isLink = S_ISLNK(st.st_mode);
    if (result.isLink) {
        // As written: QFileInfo would clean "..", which the kernel takes only
        // after following the links before it.
        QByteArray target(st.st_size > 0 ? qsizetype(st.st_size) : PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return Stat();
        result.linkTarget = QFile::decodeName(target.left(qsizetype(length)));
    }
    result.device = quint64(st.st_dev);
    result.inode = quint64(st.st_ino);
    result.size = qint64(st.st_size);
#ifdef Q_OS_DARWIN
    result.modified = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
    result.statusChanged = qint64(st.st_ctimespec.tv_sec) * 1000000000 + st.st_ctimespec.tv_nsec;
#else
    result.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    result.statusChanged = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
#else
    // No inode to tell one file from another here: the times and size must do.
    const QFileInfo info(path);
    result.isLink = links == Links::Keep && info.isSymLink();
    if (result.isLink) {
        result.exists = true;
        result.linkTarget = info.symLinkTarget();
        return result;
    }
    if (!info.exists())
        return result;
    result.exists = true;
    result.isDirectory = info.isDir();
    result.size = info.size();
    result.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    result.statusChanged = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#endif
    return result;
}

// An absolute path as its root ("/", or "C:/") and the names below it.
std::pair<QString, QStringList> splitAbsolute(const QString &absolute)
{
    const QString path = QDir::fromNativeSeparators(absolute);
    const auto rootLength = path.indexOf(QLatin1Char('/')) + 1;
    return {path.left(rootLength), path.mid(rootLength).split(QLatin1Char('/'), Qt::SkipEmptyParts)};
}

QString childOf(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString parentOf(const QString &folder, const QString &root)
{
    const auto slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash < root.size() ? root : folder.left(slash);
}

} // namespace

bool PathFollower::Look::sameTargets(const Look &other) const
{
    return directories == other.directories && directoryIds == other.directoryIds && file == other.file
        && exists == other.exists && fileId == other.fileId;
}

bool PathFollower::Look::sameFile(const Look &other) const
{
    return exists == other.exists && fileId == other.fileId && file == other.file;
}

bool PathFollower::Look::sameStamp(const Look &other) const
{
    return size == other.size && modified == other.modified && statusChanged == other.statusChanged;
}

PathFollower::PathFollower(const QString &path, const QElapsedTimer &sincePathSet)
    : m_path(path)
    , m_sincePathSet(sincePathSet)
{
    m_poll.setInterval(pollIntervalMs);
    m_retry.setInterval(retryMs);
    m_retry.setSingleShot(true);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { check(true); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { check(false); });
    connect(&m_poll, &QTimer::timeout, this, [this] { check(false); });
    connect(&m_retry, &QTimer::timeout, this, [this] { check(false); });
}

void PathFollower::start()
{
    settle();
    if (m_sincePathSet.hasExpired(lateFirstLookMs))
        emit changed();
}

PathFollower::Look PathFollower::lookAt(const QString &path)
{
    Look look;
    if (path.isEmpty())
        return look;
    // Made absolute but not cleaned: ".." is taken below as the kernel takes
    // it, from the folder reached so far, after the links before it.
    auto [root, pending]
        = splitAbsolute(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
    QString folder = root;
    const auto watchFolder = [&look](const QString &name) {
        if (!look.directories.contains(name))
            look.directories << name;
    };
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            folder = parentOf(folder, root);
            continue;
        }
        // Whatever comes to stand at this name, or goes from it, shows as a
        // change in the folder holding it. That folder's own renaming, which
        // a watch on it does not report, shows in the folder above.
        watchFolder(folder);
        const QString candidate = childOf(folder, name);
        const Stat stat = statOf(candidate, Links::Keep);
        if (stat.isLink && links < maxLinks) {
            ++links;
            if (QDir::isAbsolutePath(stat.linkTarget)) {
                const auto target = splitAbsolute(stat.linkTarget);
                root = target.first;
                folder = root;
                pending = target.second + pending;
            } else {
                pending
                    = QDir::fromNativeSeparators(stat.linkTarget).split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            }
            continue;
        }
        if (pending.isEmpty() || !stat.isDirectory) {
            // The end of the path, or a name on the way that is not a folder.
            if (pending.isEmpty() && !stat.isLink) {
                look.exists = stat.exists;
                look.fileId = {stat.device, stat.inode};
                look.size = stat.size;
                look.modified = stat.modified;
                look.statusChanged = stat.statusChanged;
                if (stat.exists && !stat.isDirectory)
                    look.file = candidate;
            }
            break;
        }
        folder = candidate;
    }
    for (const QString &directory : std::as_const(look.directories)) {
        const Stat stat = statOf(directory, Links::Follow);
        look.directoryIds << FileId {stat.device, stat.inode};
    }
    return look;
}

bool PathFollower::reportsOthersChanges(const QString &directory)
{
    // Network and user-space file systems: the kernel learns nothing of the
    // changes another machine, or the process behind the mount, makes.
    const QByteArray type = QStorageInfo(directory).fileSystemType().toLower();
    if (type.startsWith("fuse"))
        return false;
    static const char *const remote[] = {
        "nfs",    "nfs4",   "cifs", "smb3",      "smbfs",  "smb2", "ncpfs", "afs",  "9p",    "virtiofs",
        "vboxsf", "vmhgfs", "ceph", "glusterfs", "lustre", "gpfs", "davfs", "coda", "afpfs", "sshfs",
    };
    return std::none_of(std::begin(remote), std::end(remote), [&type](const char *name) { return type == name; });
}

void PathFollower::check(bool contentsMayHaveChanged)
{
    const bool failedBefore = m_watchFailed;
    const bool otherFile = settle();
    if (contentsMayHaveChanged || otherFile || (failedBefore && !m_watchFailed))
        emit changed();
}

bool PathFollower::settle()
{
    const Look before = m_look;
    Look look = lookAt(m_path);
    bool settled = false;
    for (int round = 0; round < 4 && !settled; ++round) {
        arm(look);
        // What moved while the watches were being set is seen now; what moves
        // after this look is reported by them.
        const Look again = lookAt(m_path);
        settled = again.sameTargets(look);
        look = again;
    }
    if (!settled)
        m_retry.start();
    m_look = look;
    return !look.sameFile(before) || !look.sameStamp(before);
}

void PathFollower::arm(const Look &look)
{
    // A watch follows the file or folder it was set on, not its name: one whose
    // name now leads elsewhere is set again.
    QStringList drop;
    const QStringList directories = m_watcher.directories();
    for (const QString &directory : directories) {
        const auto wanted = look.directories.indexOf(directory);
        const auto armed = m_armed.directories.indexOf(directory);
        if (wanted < 0 || armed < 0 || look.directoryIds.at(wanted) != m_armed.directoryIds.at(armed))
            drop << directory;
    }
    const QStringList files = m_watcher.files();
    for (const QString &file : files) {
        if (file != look.file || look.fileId != m_armed.fileId)
            drop << file;
    }
    if (!drop.isEmpty())
        m_watcher.removePaths(drop);

    bool failed = false;
    for (const QString &directory : look.directories) {
        if (!m_watcher.directories().contains(directory) && !m_watcher.addPath(directory))
            failed = true;
    }
    if (!look.file.isEmpty() && !m_watcher.files().contains(look.file) && !m_watcher.addPath(look.file))
        failed = true;

    if (look.directories != m_armed.directories)
        m_remote = !std::all_of(look.directories.cbegin(), look.directories.cend(), reportsOthersChanges);
    m_armed = look;
    m_watchFailed = failed;
    if (failed || m_remote) {
        if (!m_poll.isActive())
            m_poll.start();
    } else {
        m_poll.stop();
    }
}
