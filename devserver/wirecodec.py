"""The SDK wire codec, server side.

A body is one gzip member whose content is the wire text: "x", then one
decimal number per character of the base64 text of the JSON, joined by "_",
then "y". Each number is the character's code plus the code of the key-table
entry at the same position (modulo 64).

The client writes its base64 in lines of 64 characters broken by CR LF (the
CR and LF are numbered like every other character); its reader accepts only
base64 in one piece. So this reader drops CR and LF before decoding base64,
and this writer never breaks lines unless asked to (tests use that to write
bodies the way the client does).
"""

import base64
import binascii
import gzip
import json
import re
import zlib

# The 64 key-table entries, shared with the SDK (codecKeyTable).
KEY_TABLE = "7Kp2Qz九Xv4Lm天Rt8Ws1地Yb6Nd玄Hf3Jg0黄Ce5Ua9宇Ik宙Ox洪Pl荒Sq日Tn月VrZy盈Bh辰F"
KEY_CODES = [ord(c) for c in KEY_TABLE]
assert len(KEY_CODES) == 64 and all(c <= 0xFFFF for c in KEY_CODES)

_INT32_MIN, _INT32_MAX = -(2 ** 31), 2 ** 31 - 1
_LEADING_NUMBER = re.compile(r"\s*([+-]?)(\d*)")

# The most wire text one body may inflate to. A request's wire text is a few
# kilobytes (about six characters per byte of JSON); more is refused rather than
# inflated without end.
MAX_WIRE_TEXT = 8 * 1024 * 1024


class CodecError(ValueError):
    """A body that is not in the wire form; the message says which layer failed."""


def _base64_lines(data):
    """Standard base64 in lines of 64 characters joined by CR LF, as the client writes it."""
    text = base64.b64encode(data).decode("ascii")
    return "\r\n".join(text[i:i + 64] for i in range(0, len(text), 64))


def wire_text(value, line_breaks=False):
    """The wire text of a JSON value (before gzip)."""
    data = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    text = _base64_lines(data) if line_breaks else base64.b64encode(data).decode("ascii")
    numbers = (str(ord(c) + KEY_CODES[i % 64]) for i, c in enumerate(text))
    return "x" + "_".join(numbers) + "y"


def encode(value, line_breaks=False):
    """The body for a JSON value: its wire text in one gzip member."""
    return gzip.compress(wire_text(value, line_breaks).encode("ascii"))


def _read_number(piece):
    # Lenient decimal reading: leading white space, optional sign, the digits up
    # to the first other character; no digits reads as 0; clamped to 32 bits.
    match = _LEADING_NUMBER.match(piece)
    digits = match.group(2).lstrip("0")
    if not match.group(2):
        return 0
    negative = match.group(1) == "-"
    # More than ten significant digits lie beyond 32 bits whatever they are;
    # clamp without building the number (Python refuses very long ones).
    if len(digits) > 10:
        return _INT32_MIN if negative else _INT32_MAX
    number = int(digits or "0") * (-1 if negative else 1)
    return max(_INT32_MIN, min(_INT32_MAX, number))


def inflate(body):
    """The content of the first gzip (or zlib) stream of a body; bytes after it are ignored."""
    inflater = zlib.decompressobj(47)
    try:
        content = inflater.decompress(body, MAX_WIRE_TEXT + 1)
    except zlib.error as error:
        raise CodecError("not a gzip member: %s" % error) from None
    if len(content) > MAX_WIRE_TEXT:
        raise CodecError("wire text larger than %d bytes" % MAX_WIRE_TEXT)
    if not inflater.eof:
        raise CodecError("truncated gzip member")
    return content


def decode_text(text):
    """The JSON value of a wire text."""
    if len(text) < 2:
        raise CodecError("wire text too short")
    units = []
    for i, piece in enumerate(text[1:-1].split("_")):
        units.append((_read_number(piece) - KEY_CODES[i % 64]) & 0xFFFF)
    # Surrogate units cannot be base64 characters; keep them so decoding fails.
    b64 = "".join(chr(u) for u in units).replace("\r", "").replace("\n", "")
    try:
        data = base64.b64decode(b64.encode("utf-8", "surrogatepass"), validate=True)
    except (binascii.Error, ValueError) as error:
        raise CodecError("bad base64 layer: %s" % error) from None
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as error:
        raise CodecError("bad JSON layer: %s" % (error or "nested too deeply")) from None


def decode(body):
    """The JSON value of a body."""
    if not body:
        raise CodecError("empty body")
    content = inflate(body)
    try:
        text = content.decode("utf-8")
    except UnicodeDecodeError:
        raise CodecError("wire text is not UTF-8") from None
    if not text:
        raise CodecError("empty wire text")
    return decode_text(text)
