#!/usr/bin/env python3
"""Independent model of the stored-password scrambler, for known answers.

Reads one request per line from stdin and answers one line each:
  E <password hex> <mult key> <add key> <data hex>   -> enciphered text (upper-case hex)
  D <password hex> <mult key> <add key> <text>       -> deciphered bytes as hex, or ERROR
A dash stands for an empty password, data or text.
"""
import sys

MASK = 0xFFFFFFFF
BLOCK = 32768


class Generator:
    def __init__(self, seed):
        self.seed = seed & MASK

    def random(self, n):
        self.seed = (self.seed * 134775813 + 1) & MASK
        return (self.seed * (n & MASK)) >> 32


class Keys:
    def __init__(self, password, mult, add):
        padded = password[:12] + bytes(12)
        self.key = int.from_bytes(padded[0:4], "little")
        self.running = int.from_bytes(padded[4:8], "little")
        self.inner = int.from_bytes(padded[8:12], "little")
        self.mult = mult & MASK
        self.add = add & MASK
        self.gen = Generator(self.key)

    def xor_of_running(self):
        r = self.running
        return (r ^ (r >> 8) ^ (r >> 16) ^ (r >> 24)) & 0xFF

    def step(self, c):
        self.running = ((c + self.running + self.inner) * self.mult + self.add) & MASK


def permutation(keys, n):
    # 1-based positions, each in 1..n-1 (1 for a single byte)
    return [keys.gen.random(n - 1) + 1 for _ in range(n)]


def encrypt_block(keys, block):
    n = len(block)
    b = [0] + list(block)
    ind = [0] + permutation(keys, n)
    for i in range(1, n + 1):
        k = keys.xor_of_running()
        r = keys.gen.random(255)
        c = b[i] ^ k ^ r
        b[i] = c
        keys.step(c)
    for i in range(1, n + 1):
        j = ind[i]
        b[i], b[j] = b[j], b[i]
    return bytes(b[1:])


def decrypt_block(keys, block):
    n = len(block)
    b = [0] + list(block)
    ind = [0] + permutation(keys, n)
    for i in range(n, 0, -1):
        j = ind[i]
        b[i], b[j] = b[j], b[i]
    for i in range(1, n + 1):
        c = b[i]
        k = keys.xor_of_running()
        r = keys.gen.random(255)
        b[i] = c ^ k ^ r
        keys.step(c)
    return bytes(b[1:])


def blocks(data, size):
    # the last block holds the remainder and may be empty
    out = [data[i:i + size] for i in range(0, len(data) - len(data) % size, size)]
    out.append(data[len(data) - len(data) % size:])
    return out


def encrypt(password, mult, add, data):
    keys = Keys(password, mult, add)
    return "".join(encrypt_block(keys, blk).hex().upper() for blk in blocks(data, BLOCK))


HEX = set("0123456789abcdefABCDEF")


def decrypt(password, mult, add, text):
    keys = Keys(password, mult, add)
    out = b""
    for chunk in blocks(text, 2 * BLOCK):
        raw = bytearray()
        for i in range(0, len(chunk) // 2 * 2, 2):
            pair = chunk[i:i + 2]
            if not set(pair) <= HEX:
                raise ValueError("not hex")
            raw.append(int(pair, 16))
        out += decrypt_block(keys, bytes(raw))
    return out


def field(s):
    return "" if s == "-" else s


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        op, pw, mult, add, arg = parts
        password = bytes.fromhex(field(pw))
        mult, add = int(mult), int(add)
        if op == "E":
            print(encrypt(password, mult, add, bytes.fromhex(field(arg))) or "-")
        else:
            try:
                print(decrypt(password, mult, add, field(arg)).hex().upper() or "-")
            except ValueError:
                print("ERROR")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
