"""The cabinet processor on numpy arrays.

    import numpy as np, cabsim
    p = cabsim.Processor(["--mic1", "SM57", "--amp1", "tube"], sample_rate=48000)
    y = p.process(x)          # x: float32 or float64, (frames,), (channels, frames)
                              # or (items, channels, frames); y has its shape and dtype

The options are the renderer's words for the sound (`cabsim.choices()` lists
them); `state=` takes a saved state (bytes, or a state file's path), which the
options override. process() carries each stream from call to call (reset()
starts over); render() plays a whole array from a fresh start, with the IR
sum's tail unless tail=False, as the renderer plays a file. See docs/python.md.
"""

from ._cabsim import Processor, choices, ir_sum, models, speakers

__all__ = ["Processor", "choices", "ir_sum", "models", "render", "speakers"]


def render(samples, options=None, *, sample_rate=48000.0, block_size=64, tail=True,
           clip_guard=True, state=None):
    """One whole array through a fresh processor: what the renderer writes
    for the same options with --block block_size (and --no-tail for
    tail=False)."""
    processor = Processor(options, sample_rate=sample_rate, block_size=block_size,
                          clip_guard=clip_guard, state=state)
    return processor.render(samples, tail=tail)
