#!/usr/bin/env python3
"""Draws the two built-in images of the cryptomail code with the standard
library alone: logo.png (the carrier e-mail's inline logo: a padlock on an
envelope band) and placeholder.gif (a small animated spinner shown for an
embedded image until it has been downloaded). Run it here to rebuild them."""
import math
import struct
import zlib


def png(path, width, height, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    data = (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))
    open(path, 'wb').write(data)


def logo(x, y):
    white, ink, band = (255, 255, 255), (38, 70, 120), (214, 226, 240)
    # an envelope band across the image
    if 30 <= y < 50 and x >= 70:
        return band
    # padlock body and shackle on the left
    if 28 <= x < 60 and 34 <= y < 64:
        if (x - 44) ** 2 + (y - 46) ** 2 < 16 or (42 <= x < 47 and 46 <= y < 56):
            return white  # keyhole
        return ink
    r = math.hypot(x - 44, y - 34)
    if 8 <= r < 13 and y < 34:
        return ink
    # three bars, standing for the product's name
    for i, length in enumerate((200, 150, 100)):
        top = 14 + i * 18
        if 90 + 0 <= x < 90 + length and top <= y < top + 8 and not 30 <= y < 50:
            return ink
    return white


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {(i,): i for i in range(clear)}
    size, next_code = min_size + 1, end + 1
    out, buffer, bits = bytearray(), 0, 0
    def emit(code):
        nonlocal buffer, bits
        buffer |= code << bits
        bits += size
        while bits >= 8:
            out.append(buffer & 0xff)
            buffer >>= 8
            bits -= 8
    emit(clear)
    current = ()
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            size, next_code = min_size + 1, end + 1
        current = (index,)
    if current:
        emit(table[current])
    emit(end)
    if bits:
        out.append(buffer & 0xff)
    return bytes(out)


def gif(path, size, frames):
    palette = bytes((255, 255, 255, 200, 206, 214, 120, 132, 150, 38, 70, 120))
    data = bytearray(b'GIF89a' + struct.pack('<HHBBB', size, size, 0xF1, 0, 0) + palette)
    data += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'  # loop for ever
    for frame in frames:
        data += b'\x21\xf9\x04\x04' + struct.pack('<H', 8) + b'\x00\x00'  # 80 ms
        data += b'\x2c' + struct.pack('<HHHHB', 0, 0, size, size, 0)
        packed = lzw(frame, 2)
        data += b'\x02'
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            data += bytes((len(block),)) + block
        data += b'\x00'
    data += b'\x3b'
    open(path, 'wb').write(bytes(data))


def spinner(size, count):
    frames = []
    for step in range(count):
        frame = []
        for y in range(size):
            for x in range(size):
                colour = 0
                for dot in range(count):
                    angle = 2 * math.pi * dot / count
                    cx = size / 2 + math.cos(angle) * size * 0.34
                    cy = size / 2 + math.sin(angle) * size * 0.34
                    if math.hypot(x + 0.5 - cx, y + 0.5 - cy) < size * 0.09:
                        age = (step - dot) % count
                        colour = 3 if age == 0 else 2 if age < 3 else 1
                frame.append(colour)
        frames.append(frame)
    return frames


png('logo.png', 320, 72, logo)
gif('placeholder.gif', 32, spinner(32, 10))
