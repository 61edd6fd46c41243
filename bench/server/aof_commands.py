"""Commands a Redis append-only file logged after OFFSET bytes.

    python3 bench/server/aof_commands.py DIR OFFSET   -> "COMMANDS SIZE"

DIR is Redis's --dir; the file is the newest appendonlydir/*.incr.aof (the
benchmarks turn automatic rewrites off, so there is one). MULTI, EXEC and
SELECT are not counted: they wrap what was logged. SIZE is the file's size
now, the OFFSET of the next call.
"""
import glob
import os
import sys


def main():
    files = sorted(glob.glob(os.path.join(sys.argv[1], "appendonlydir", "*.incr.aof")), key=os.path.getmtime)
    if not files:
        print("0 0")
        return
    with open(files[-1], "rb") as f:
        f.seek(int(sys.argv[2]))
        data = f.read()
    size = int(sys.argv[2]) + len(data)
    count = 0
    at = 0
    while at < len(data):
        if data[at:at + 1] != b"*":
            break
        end = data.index(b"\r\n", at)
        items = int(data[at + 1:end])
        at = end + 2
        name = None
        for i in range(items):
            end = data.index(b"\r\n", at)
            length = int(data[at + 1:end])
            value = data[end + 2:end + 2 + length]
            at = end + 2 + length + 2
            if i == 0:
                name = value.upper()
        if name not in (b"MULTI", b"EXEC", b"SELECT"):
            count += 1
    print(count, size)


main()
