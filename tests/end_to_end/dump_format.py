"""The dump message format, for the scripts that make inputs and expectations."""


def message(block, payload, device=0x7F, model=0x7F):
    """One dump message: F0, maker 00 20 32, the IDs, command 20, the block
    number's high and low 7 bits, the payload, F7."""
    return bytes([0xF0, 0x00, 0x20, 0x32, device, model, 0x20, block >> 7 & 0x7F, block & 0x7F]) \
        + payload + b"\xF7"
