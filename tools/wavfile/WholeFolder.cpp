/*
 * Replaces a folder as a whole, so that a failed `fill` leaves the old one in place. The new
 * contents are built in a ".partial" folder beside the target, the old folder is renamed to
 * ".previous", and the new one takes its name. Failed steps report through `fail`, except `fill`
 * itself, whose false is passed on without a message.
 */
#include "WholeFolder.h"

bool writeWholeFolder (const juce::File& target,
                       const std::function<bool (const juce::File&)>& fill,
                       const std::function<void (const juce::String&)>& fail)
{
    const auto parent = target.getParentDirectory();
    const auto partial = parent.getChildFile (target.getFileName() + ".partial");
    const auto previous = parent.getChildFile (target.getFileName() + ".previous");
    const auto failed = [&fail] (const juce::String& message) { fail (message); return false; };

    if (! parent.createDirectory())
        return failed ("cannot create " + parent.getFullPathName());

    if (partial.exists() && ! partial.deleteRecursively())
        return failed ("cannot remove " + partial.getFullPathName());

    if (! partial.createDirectory())
        return failed ("cannot create " + partial.getFullPathName());

    if (! fill (partial))
    {
        partial.deleteRecursively();
        return false;
    }

    if (previous.exists() && ! previous.deleteRecursively())
        return failed ("cannot remove " + previous.getFullPathName());

    if (target.exists() && ! target.moveFileTo (previous))
        return failed ("cannot move the old folder aside: " + target.getFullPathName());

    if (! partial.moveFileTo (target))
    {
        // Puts the old folder back under its name. When there was none, ".previous" does not exist
        // and this does nothing.
        previous.moveFileTo (target);
        return failed ("cannot move the new folder into place: " + target.getFullPathName());
    }

    previous.deleteRecursively();
    return true;
}
