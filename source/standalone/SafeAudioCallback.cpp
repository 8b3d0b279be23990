/*
 * Runs the inner callback on private buffers, piece by piece, and copies each finished piece to
 * the device's outputs. audioDeviceAboutToStart has to come before any audio can pass, since it
 * sizes those buffers; stop and error notices go straight through.
 */
#include "standalone/SafeAudioCallback.h"

using namespace juce;

SafeAudioCallback::SafeAudioCallback (AudioIODeviceCallback& innerCallback)
    : inner (innerCallback)
{
}

void SafeAudioCallback::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                          int numInputChannels,
                                                          float* const* outputChannelData,
                                                          int numOutputChannels,
                                                          int numSamples,
                                                          const AudioIODeviceCallbackContext& context)
{
    // Whatever happens below, and however late it finishes, the device never
    // finds anything but silence or finished output in its buffers.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    const auto numIns = jmin (numInputChannels, (int) inputPiece.size());
    const auto numOuts = jmin (numOutputChannels, work.getNumChannels());
    const auto pieceLength = work.getNumSamples();

    // A piece length of 0, as before the first start, would never advance start, so the loop is
    // skipped and the outputs stay silent. With 512 samples prepared, a block of 1200 runs as
    // pieces of 512, 512 and 176.
    for (int start = 0; pieceLength > 0 && start < numSamples; start += pieceLength)
    {
        const auto length = jmin (pieceLength, numSamples - start);

        for (int ch = 0; ch < numIns; ++ch)
            inputPiece[(size_t) ch] = inputChannelData[ch] + start;

        inner.audioDeviceIOCallbackWithContext (inputPiece.data(), numIns,
                                                work.getArrayOfWritePointers(), numOuts,
                                                length, context);

        for (int ch = 0; ch < numOuts; ++ch)
            FloatVectorOperations::copy (outputChannelData[ch] + start, work.getReadPointer (ch), length);
    }
}

void SafeAudioCallback::audioDeviceAboutToStart (AudioIODevice* device)
{
    const auto numIns = device->getActiveInputChannels().countNumberOfSetBits();
    const auto numOuts = device->getActiveOutputChannels().countNumberOfSetBits();

    // At least one sample keeps the piece length positive even if the device reports a buffer size
    // of 0.
    work.setSize (jmax (1, numOuts), jmax (1, device->getCurrentBufferSizeSamples()));
    work.clear();
    // Allocating the pointer slots here lets the audio callback merely overwrite them.
    inputPiece.assign ((size_t) jmax (1, numIns), nullptr);

    // The inner callback is told last, once the buffers it will be handed exist.
    inner.audioDeviceAboutToStart (device);
}

void SafeAudioCallback::audioDeviceStopped()
{
    inner.audioDeviceStopped();
}

void SafeAudioCallback::audioDeviceError (const String& errorMessage)
{
    inner.audioDeviceError (errorMessage);
}
