#!/usr/bin/env python3
"""The core's C++ enumerations, read from its headers, as a C# table.

The managed layer mirrors the core's enumerations in C# (the native types of
wrappers/native_enums.cs and the host's enumerations of interfaces/*.cs). The
managed tests compare those mirrors with this table, which the build writes
from the C++ headers themselves, so that a value changed, added or renamed on
one side only fails a test instead of drifting:

    native_enums.py OUT.cs DIR...

Each row is "qualified::enum|ENUMERATOR|value". The reader knows just enough
C++ for enum declarations: namespaces and classes give the qualified name,
values are integer expressions over literals and earlier enumerators, an
enumerator without a value follows the one before. An enumeration whose
value the reader cannot work out is left out, and so fails the comparison
rather than passing it.
"""

import os
import re
import sys

TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|0[xX][0-9a-fA-F]+[uUlL]*|\d+[uUlL]*|::|<<|>>|\S')
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def tokens(text):
    text = COMMENTS.sub(' ', text)
    text = '\n'.join(line for line in text.split('\n') if not line.lstrip().startswith('#'))
    return TOKEN.findall(text)


def value_of(expression, known):
    text = ''
    for token in expression:
        if token in known:
            text += '(%d)' % known[token]
        elif re.fullmatch(r'0[xX][0-9a-fA-F]+[uUlL]*|\d+[uUlL]*', token):
            text += str(int(token.rstrip('uUlL'), 0))
        elif token in ('-', '+', '~', '|', '&', '<<', '>>', '(', ')', '*'):
            text += token
        elif token in ('static_cast', '<', '>', 'int', 'int32_t', 'int64_t', 'uint32_t', 'unsigned'):
            return None
        else:
            return None
    try:
        return int(eval(text, {'__builtins__': {}}, {}))
    except Exception:  # an expression this reader does not follow
        return None


def enums_of(text):
    found = []
    items = tokens(text)
    scopes = []
    pending = None  # the name of the scope the next "{" opens
    i = 0
    while i < len(items):
        token = items[i]
        if token == 'namespace':
            j = i + 1
            name = []
            while j < len(items) and items[j] not in ('{', ';', '='):
                if items[j] != '::':
                    name.append(items[j])
                j += 1
            if j < len(items) and items[j] == '{':
                scopes.append('::'.join(name))
                i = j + 1
                continue
            i = j
            continue
        if token in ('class', 'struct', 'union') and i + 1 < len(items) and re.fullmatch(r'[A-Za-z_]\w*', items[i + 1]):
            j = i + 2
            while j < len(items) and items[j] not in ('{', ';', '(', ')', '>', ',', '='):
                j += 1
            if j < len(items) and items[j] == '{':
                pending = items[i + 1]
            i += 1
            continue
        if token == 'enum':
            j = i + 1
            if j < len(items) and items[j] in ('class', 'struct'):
                j += 1
            name = items[j] if j < len(items) and re.fullmatch(r'[A-Za-z_]\w*', items[j]) else None
            while j < len(items) and items[j] not in ('{', ';'):
                j += 1
            if j >= len(items) or items[j] == ';' or name is None:
                i = j + 1
                continue
            j += 1
            members = []
            known = {}
            following = 0
            complete = True
            while j < len(items) and items[j] != '}':
                member = items[j]
                j += 1
                expression = []
                if j < len(items) and items[j] == '=':
                    j += 1
                    depth = 0
                    while j < len(items) and not (depth == 0 and items[j] in (',', '}')):
                        depth += {'(': 1, ')': -1}.get(items[j], 0)
                        expression.append(items[j])
                        j += 1
                value = value_of(expression, known) if expression else following
                if value is None:
                    complete = False
                    value = 0
                known[member] = value
                members.append((member, value))
                following = value + 1
                if j < len(items) and items[j] == ',':
                    j += 1
            if complete:
                qualified = '::'.join([s for s in scopes if s] + [name])
                found.append((qualified, members))
            i = j + 1
            continue
        if token == '{':
            scopes.append(pending if pending is not None else '')
            pending = None
        elif token == '}':
            if scopes:
                scopes.pop()
        elif token == ';':
            pending = None
        i += 1
    return found


def main():
    out = sys.argv[1]
    rows = {}
    for root in sys.argv[2:]:
        for folder, subfolders, files in os.walk(root):
            subfolders.sort()
            for file in sorted(files):
                if not file.endswith('.h') or file.endswith('_test_support.h'):
                    continue
                with open(os.path.join(folder, file), encoding='utf-8', errors='replace') as source:
                    for qualified, members in enums_of(source.read()):
                        rows.setdefault(qualified, members)
    lines = ['// Written by scripts/native_enums.py from the core\'s headers; do not edit.',
             'namespace xClientWithEmailAPI.Tests',
             '{',
             '    public static class NativeEnumTable',
             '    {',
             '        public static readonly string[] Rows = {']
    for qualified in sorted(rows):
        for member, value in rows[qualified]:
            lines.append('            "%s|%s|%d",' % (qualified, member, value))
    lines += ['        };', '    }', '}', '']
    with open(out, 'w', encoding='utf-8') as target:
        target.write('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main())
