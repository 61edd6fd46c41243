"""Paired games for the server benchmarks, made with the game's own requests.

    python3 bench/server/game_setup.py PORT PREFIX GAMES MODE

Players PREFIX<g>_A (first mover) and PREFIX<g>_B, for g = 0 .. GAMES-1.
MODE "fresh": paired, nothing played (game_load.lua replays whole games).
MODE "poll": A has moved pit 2 and B has its pairing answer: B is to move,
and its next poll has no news (game_load.lua polls with it).
Exits 1, saying why, when a game cannot be set up.
"""
import socket
import sys
import threading
import time

TAIL = " HTTP/1.0 \r\nHOST:localhost\r\nConnection: Close\r\nUser-Agent: Mowra(v092)\r\n\r\n"


def ask(port, query):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET /mowra/index.php?%s%s" % (query, TAIL)).encode())
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()
    return data.decode(errors="replace")


def pair(port, a, b):
    # With a short hold a pairing poll is held only briefly: both polls go
    # out at once, again until the first is paired with the second.
    for _ in range(500):
        if "[ACK]" not in ask(port, "user=%s&reg" % a) or "[ACK]" not in ask(port, "user=%s&reg" % b):
            return False
        first = {}
        t = threading.Thread(target=lambda: first.update(reply=ask(port, "user=%s&wait" % a)))
        t.start()
        time.sleep(0.0005)
        second = ask(port, "user=%s&wait" % b)
        t.join()
        if "[YMOVE]" in first["reply"] and "[ACK]" in second:
            return True
        ask(port, "user=%s&unreg" % a)
        ask(port, "user=%s&unreg" % b)
    return False


def main():
    port, prefix, games, mode = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    for g in range(games):
        a, b = "%s%d_A" % (prefix, g), "%s%d_B" % (prefix, g)
        if not pair(port, a, b):
            sys.exit("game_setup.py: pairing %s and %s failed" % (a, b))
        if mode != "poll":
            continue
        if "[ACK]" not in ask(port, "user=%s&move=2" % a):
            sys.exit("game_setup.py: %s's first move refused" % a)
        # Two prompt polls show B has its pairing answer; then it is to move.
        for _ in range(3):
            ask(port, "user=%s&wait" % b)
        if "[YMOVE]" not in ask(port, "user=%s&wait" % b):
            sys.exit("game_setup.py: %s is not to move" % b)


main()
