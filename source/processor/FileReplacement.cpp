#include "processor/FileReplacement.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cerrno>
 #include <cstring>
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#elif JUCE_WINDOWS
 #include <windows.h>
#endif

namespace FileReplacement
{

namespace
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    juce::String systemError (int error)
    {
        return juce::String (std::strerror (error)).toLowerCase();
    }
   #endif

   #if JUCE_WINDOWS
    /** The volume and index that name a file on Windows, whatever path,
        link or case reaches it; false when the file does not open. */
    bool fileIdentity (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
    {
        // No access asked for: the identity is read even from a file that is
        // open elsewhere or that this user may not read.
        auto* handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        const auto ok = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);
        return ok;
    }
   #endif

    /** The rename, with the few attempts the framework makes too: on Windows
        a virus scanner or an indexer may hold the target open for a moment. */
    bool moveOver (const juce::File& temporary, const juce::File& target)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (temporary.replaceFileIn (target))
                return true;

            juce::Thread::sleep (100);
        }

        return false;
    }
}

juce::Result checkReplaceable (const juce::File& target, bool replaceWriteProtected)
{
    if (target.isDirectory())
        return juce::Result::fail ("it is a folder");

    if (! target.exists())
        return juce::Result::ok();

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // What opening it for writing would decide, for the effective user (root
    // may write any file, but not one on a read-only file system).
    if (faccessat (AT_FDCWD, target.getFullPathName().toRawUTF8(), W_OK, AT_EACCESS) == 0)
        return juce::Result::ok();

    const auto error = errno;

    if (error == EROFS)
        return juce::Result::fail ("it is on a read-only file system");

    if (error != EACCES && error != EPERM)
        return juce::Result::fail (systemError (error));
   #else
    if (target.hasWriteAccess())
        return juce::Result::ok();
   #endif

    return replaceWriteProtected ? juce::Result::ok() : juce::Result::fail ("it is write-protected");
}

juce::Result keepAttributes (const juce::File& target, const juce::File& temporary)
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat kept {};

    if (stat (target.getFullPathName().toRawUTF8(), &kept) != 0)
        return errno == ENOENT ? juce::Result::ok() : juce::Result::fail ("its permissions cannot be read: " + systemError (errno));

    const auto fd = open (temporary.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
        return juce::Result::fail ("its permissions cannot be kept: " + systemError (errno));

    // Owner and group as one (root may set both), else the group alone (its
    // owner may give it a group it belongs to); failing both is no error.
    if (fchown (fd, kept.st_uid, kept.st_gid) != 0)
        (void) fchown (fd, (uid_t) -1, kept.st_gid);

    struct stat now {};
    auto mode = (mode_t) (kept.st_mode & 07777);
    auto result = juce::Result::ok();

    if (fstat (fd, &now) != 0)
    {
        result = juce::Result::fail ("its permissions cannot be kept: " + systemError (errno));
    }
    else
    {
        // Rights that belonged to another owner or group are not handed to
        // this process's own.
        if (now.st_uid != kept.st_uid)
            mode &= (mode_t) ~S_ISUID;

        if (now.st_gid != kept.st_gid)
            mode &= (mode_t) ~(S_ISGID | S_IRWXG);

        if (fchmod (fd, mode) != 0)
            result = juce::Result::fail ("its permissions cannot be kept: " + systemError (errno));
    }

    close (fd);
    return result;
   #else
    // Windows: ReplaceFile gives the replacement the target's attributes and
    // access control list when it takes its place (replaceWithTemporary).
    juce::ignoreUnused (target, temporary);
    return juce::Result::ok();
   #endif
}

juce::Result replaceWithTemporary (const juce::File& temporary, const juce::File& target, bool replaceWriteProtected)
{
    if (const auto replaceable = checkReplaceable (target, replaceWriteProtected); replaceable.failed())
        return replaceable;

    if (const auto kept = keepAttributes (target, temporary); kept.failed())
        return kept;

   #if JUCE_WINDOWS
    // Windows refuses to replace a read-only file: its attribute is lifted
    // for the rename and set again on what takes its place.
    const auto readOnly = target.existsAsFile() && ! target.hasWriteAccess();

    if (readOnly && ! target.setReadOnly (false))
        return juce::Result::fail ("it is write-protected");

    const auto moved = moveOver (temporary, target);

    if (readOnly)
        target.setReadOnly (true);
   #else
    const auto moved = moveOver (temporary, target);
   #endif

    return moved ? juce::Result::ok() : juce::Result::fail ("it cannot replace what is there");
}

juce::Result writeAll (juce::FileOutputStream& out, const void* data, size_t size)
{
    const auto failed = [&out]
    {
        return juce::Result::fail ("the write failed (the disk may be full): "
                                   + (out.getStatus().failed() ? out.getStatus().getErrorMessage()
                                                               : juce::String ("not every byte could be written")));
    };

    auto* bytes = static_cast<const char*> (data);

    // A write the system takes only in part (the disk filled up on the way)
    // leaves no reason in the stream's status: the rest is written again,
    // and that write gives the system's reason.
    while (size > 0)
    {
        const auto before = out.getPosition();

        if (out.write (bytes, size))
            break;

        const auto taken = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) size, out.getPosition() - before);

        if (out.getStatus().failed() || taken == 0)
            return failed();

        bytes += taken;
        size -= taken;
    }

    out.flush();
    return out.getStatus().failed() ? failed() : juce::Result::ok();
}

juce::Result replaceWithData (const juce::File& target, const void* data, size_t size, bool replaceWriteProtected)
{
    if (size == 0)
        return juce::Result::fail ("there is nothing to write");

    if (const auto replaceable = checkReplaceable (target, replaceWriteProtected); replaceable.failed())
        return replaceable;

    // File::replaceWithData ignores a failed or short write of its temporary
    // file and would still rename it over the target: every step is checked.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile(), 0);

        if (! out.openedOk())
            return juce::Result::fail ("no file can be made in its folder: " + out.getStatus().getErrorMessage());

        if (const auto kept = keepAttributes (target, temporary.getFile()); kept.failed())
            return kept;

        if (const auto written = writeAll (out, data, size); written.failed())
            return written;
    }

    if (temporary.getFile().getSize() != (juce::int64) size)
        return juce::Result::fail ("it does not read back whole (the disk may be full)");

    return replaceWithTemporary (temporary.getFile(), target, replaceWriteProtected);
}

bool refersToSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat sa {}, sb {};
    return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
   #elif JUCE_WINDOWS
    BY_HANDLE_FILE_INFORMATION ia {}, ib {};

    if (fileIdentity (a, ia) && fileIdentity (b, ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber
            && ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;

    // The paths alone: juce::File compares them without regard to case here.
    return a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget();
   #else
    return a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget();
   #endif
}

namespace
{
    // When this process started, near enough: the static data is made
    // before main. A temporary file changed since may be another run's.
    const juce::int64 processStartMs = juce::Time::currentTimeMillis();

    /** The name juce::TemporaryFile gives a hidden temporary file for the
        target: "." + the target's name without extension + "_temp" + up to
        8 hex digits + the extension. */
    bool isTemporaryNameFor (const juce::String& name, const juce::File& target)
    {
        const auto prefix = "." + target.getFileNameWithoutExtension() + "_temp";
        const auto extension = target.getFileExtension();

        if (! name.startsWith (prefix) || ! name.endsWith (extension))
            return false;

        const auto digits = name.substring (prefix.length(), name.length() - extension.length());
        return digits.length() >= 1 && digits.length() <= 8 && digits.containsOnly ("0123456789abcdef");
    }

    /** The file starts as the files these programs write do (WAV, RF64,
        AIFF, FLAC, a state block), or is empty. */
    bool startsAsOurs (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (in.failedToOpen())
            return false;

        char head[4] = {};

        if (in.getTotalLength() == 0)
            return true;

        if (in.read (head, 4) != 4)
            return false;

        for (const char* magic : { "RIFF", "RF64", "FORM", "fLaC", "VC2!" })
            if (std::memcmp (head, magic, 4) == 0)
                return true;

        return false;
    }

   #if JUCE_LINUX
    /** Whether any process that this user may look into holds the file
        open (found through /proc; false also when /proc cannot be read,
        which the caller treats as "maybe"). */
    bool isOpenAnywhere (const struct stat& file, bool& known)
    {
        known = false;
        auto* processes = opendir ("/proc");

        if (processes == nullptr)
            return false;

        known = true;
        bool open = false;

        while (auto* process = readdir (processes))
        {
            if (open || process->d_name[0] < '0' || process->d_name[0] > '9')
                continue;

            const auto fdFolder = std::string ("/proc/") + process->d_name + "/fd";

            if (auto* fds = opendir (fdFolder.c_str()))
            {
                while (auto* fd = readdir (fds))
                {
                    struct stat held {};

                    if (fd->d_name[0] != '.' && stat ((fdFolder + "/" + fd->d_name).c_str(), &held) == 0
                        && held.st_dev == file.st_dev && held.st_ino == file.st_ino)
                    {
                        open = true;
                        break;
                    }
                }

                closedir (fds);
            }
        }

        closedir (processes);
        return open;
    }
   #endif

    /** Whether a file named as a temporary file for the target is surely
        one left by a run that was ended: a regular file (no link) of this
        user's, last changed before this process started, beginning as our
        files do, and open in no process. */
    bool isStaleTemporary (const juce::File& file)
    {
       #if JUCE_LINUX
        struct stat info {};

        if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != geteuid())
            return false;

        const auto changedMs = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;

        if (changedMs >= processStartMs || ! startsAsOurs (file))
            return false;

        bool known = false;
        return ! isOpenAnywhere (info, known) && known;
       #elif JUCE_WINDOWS
        // A file another process has open cannot be deleted here: the
        // deletion itself is the last test.
        return ! file.isSymbolicLink() && file.getLastModificationTime().toMilliseconds() < processStartMs
            && startsAsOurs (file);
       #else
        juce::ignoreUnused (file);
        return false;   // no way to know that no process holds it
       #endif
    }
}

juce::Array<juce::File> removeStaleTemporaries (const juce::File& target)
{
    juce::Array<juce::File> removed;
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        return removed;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();

        if (isTemporaryNameFor (file.getFileName(), target) && isStaleTemporary (file) && file.deleteFile())
            removed.add (file);
    }

    return removed;
}

int indexOfSameFile (const juce::File& file, const juce::Array<juce::File>& files)
{
    for (int i = 0; i < files.size(); ++i)
        if (refersToSameFile (file, files.getReference (i)))
            return i;

    return -1;
}

} // namespace FileReplacement
