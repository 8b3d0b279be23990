#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#if JUCE_LINUX
 #include <grp.h>
 #include <pwd.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_LINUX
/** For the tests of write protection and of a file's owner and group. Root
    writes past file modes, so when the suite runs as root (as it does in CI)
    what such a test checks runs as the unprivileged user "nobody" (group
    "nogroup"): a child process through setpriv, this process by a change of
    its effective ids for a moment. Run as any other user, both run as that
    user. Linux only.
*/
namespace TestSupport::Unprivileged
{
    inline bool isRoot() { return geteuid() == 0; }

    struct Ids
    {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    /** The user the checked code runs as: nobody:nogroup for root, this
        process's own user otherwise. */
    inline Ids user()
    {
        if (! isRoot())
            return { geteuid(), getegid() };

        const auto* account = getpwnam ("nobody");
        const auto* group = getgrnam ("nogroup");
        return { account != nullptr ? account->pw_uid : (uid_t) 65534, group != nullptr ? group->gr_gid : (gid_t) 65534 };
    }

    /** Gives the file or folder (itself, not what it holds) to user(), so
        that it may write there; nothing to do unless root. */
    inline bool handOver (const juce::File& file)
    {
        return ! isRoot() || chown (file.getFullPathName().toRawUTF8(), user().uid, user().gid) == 0;
    }

    inline mode_t modeOf (const juce::File& file)
    {
        struct stat status {};
        return stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (mode_t) (status.st_mode & 07777) : (mode_t) 0;
    }

    inline Ids ownerOf (const juce::File& file)
    {
        struct stat status {};
        return stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? Ids { status.st_uid, status.st_gid } : Ids {};
    }

    /** The command that runs `program` as user(), with `groups` as its only
        supplementary groups when root (the user's own otherwise). */
    inline juce::StringArray command (const juce::String& program, const juce::Array<gid_t>& groups = {})
    {
        if (! isRoot())
            return { program };

        juce::StringArray numbers;

        for (auto gid : groups)
            numbers.add (juce::String ((int) gid));

        return { "setpriv", "--reuid=" + juce::String ((int) user().uid), "--regid=" + juce::String ((int) user().gid),
                 groups.isEmpty() ? juce::String ("--clear-groups") : "--groups=" + numbers.joinIntoString (","),
                 "env", "HOME=/tmp", program };
    }

    /** A group that is not user()'s own, for the tests of a kept group:
        "audio" when the system has it, else the first other group. */
    inline std::optional<gid_t> otherGroup()
    {
        // getgrnam and getgrent share one record, which user() overwrites.
        const auto own = user().gid;

        if (const auto* audio = getgrnam ("audio"); audio != nullptr && audio->gr_gid != own)
            return audio->gr_gid;

        std::optional<gid_t> found;
        setgrent();

        while (const auto* group = getgrent())
        {
            if (group->gr_gid != 0 && group->gr_gid != own)
            {
                found = group->gr_gid;
                break;
            }
        }

        endgrent();
        return found;
    }

    /** For its lifetime this process's effective ids are user()'s (so that
        file modes apply to it); nothing changes unless root. The ids apply
        to every thread of the process. */
    class ScopedEffectiveUser
    {
    public:
        ScopedEffectiveUser()
        {
            if (isRoot() && setegid (user().gid) == 0)
            {
                active = seteuid (user().uid) == 0;

                if (! active)
                    (void) setegid (0);
            }
        }

        ~ScopedEffectiveUser()
        {
            if (active)
            {
                (void) seteuid (0);
                (void) setegid (0);
            }
        }

        bool failed() const { return isRoot() && ! active; }   // still root: the test cannot run

        ScopedEffectiveUser (const ScopedEffectiveUser&) = delete;
        ScopedEffectiveUser& operator= (const ScopedEffectiveUser&) = delete;

    private:
        bool active = false;
    };
}
#endif
