/*
 * Turns a path into an Outcome through successive tests, so bytes are loaded only once the file
 * exists, opens and is within the size limit.
 */
#include "processor/StateFile.h"

namespace StateFile
{

Contents read (const juce::File& file)
{
    Contents contents;

    if (! file.existsAsFile())
    {
        contents.outcome = file.isDirectory() ? Outcome::folder : Outcome::missing;
        return contents;
    }

    // The stream only probes whether the file opens; it is closed when this if statement ends,
    // before the load below.
    if (juce::FileInputStream stream (file); stream.failedToOpen())
    {
        contents.outcome = Outcome::cannotOpen;
        contents.error = stream.getStatus().getErrorMessage();
        return contents;
    }

    if (file.getSize() > largestStateSize)
    {
        contents.outcome = Outcome::tooLarge;
        return contents;
    }

    if (file.loadFileAsData (contents.bytes))
    {
        contents.outcome = Outcome::read;
    }
    else
    {
        contents.outcome = Outcome::cannotRead;
        // Drops whatever part was loaded before the failure.
        contents.bytes.reset();
    }

    return contents;
}

} // namespace StateFile
