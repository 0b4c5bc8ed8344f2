#!/usr/bin/env python3
"""Reference frames of the Led Controller 2.0 board, worked out from the
segment rules alone, for the board tests. Prints one hex line per case."""

SEG = {  # columns and rows of each stroke inside a 6 x 14 figure
    'top': (range(0, 6), range(1, 3)), 'mid': (range(0, 6), range(7, 9)), 'bot': (range(0, 6), range(13, 15)),
    'ul': (range(0, 2), range(1, 9)), 'ur': (range(4, 6), range(1, 9)),
    'll': (range(0, 2), range(7, 15)), 'lr': (range(4, 6), range(7, 15)),
}
DIGIT = {
    '0': 'top ur lr bot ll ul', '1': 'ur lr', '2': 'top ur mid ll bot', '3': 'top ur lr mid bot',
    '4': 'ul mid ur lr', '5': 'top ul mid lr bot', '6': 'top ul mid ll lr bot', '7': 'top ur lr',
    '8': 'top ur lr bot ll ul mid', '9': 'top ur lr bot ul mid',
}


def panel():
    return [[0] * 16 for _ in range(32)]


def figure(p, x, segs):
    for s in segs.split():
        cols, rows = SEG[s]
        for c in cols:
            for r in rows:
                p[x + c][r] = 1


def point(p):
    for c in (15, 16):
        for r in (13, 14):
            p[c][r] = 1


def frame(p, code):
    bits = []
    for col in range(32):
        for half in (0, 1):
            for r in range(8):
                bits.append(code if p[col][half * 8 + r] else 0)
    body = [0] * 128
    for i, b in enumerate(bits):
        body[i // 4] |= b << (6 - 2 * (i % 4))
    f = [0xAA, 0x00, 0, 0] + body
    a = b = 0
    for i in range(0, len(f) - 1, 2):
        a ^= f[i]
        b ^= f[i + 1]
    f[2], f[3] = a, b
    return bytes(f).hex().upper()


def weight(text):  # text as "12.34" or " 5.60"
    p = panel()
    if text[0] == '-':
        for c in range(1, 6):
            for r in (7, 8):
                p[c][r] = 1
    elif text[0] != ' ':
        figure(p, 0, DIGIT[text[0]])
    figure(p, 8, DIGIT[text[1]])
    figure(p, 18, DIGIT[text[3]])
    figure(p, 26, DIGIT[text[4]])
    point(p)
    return p


nc = panel()
for x in (0, 8, 18, 26):
    figure(nc, x, 'mid')
point(nc)
err = panel()
figure(err, 5, 'top ul ll mid bot')
figure(err, 13, 'mid ll')
figure(err, 21, 'mid ll')

print('12.34', frame(weight('12.34'), 1))
print('-1.20', frame(weight('-1.20'), 1))
print(' 5.60', frame(weight(' 5.60'), 1))
print('99.99', frame(weight('99.99'), 1))
print('--.--', frame(nc, 1))
print('Err', frame(err, 1))
