#!/usr/bin/python3
"""Reference backup server for Vodra's remote backup client (Python standard library only).

It speaks the framing documented in src/backup/RemoteTransport.h over TLS and answers the
client's request files: accounts with e-mail, password and confirmation code, archives kept
per account with their "Stoc.dbf" listing.  A mode (command line, or the file "mode" in the
state folder, read at every connection) makes it misbehave for tests:

  normal        answer properly
  refuse        refuse every log-in
  timeout       complete TLS, then never answer
  stall         take the request, never reply
  drop-upload   close the connection halfway through receiving the request
  drop-download close the connection halfway through sending the reply
  traversal     attach a file named "../evil.txt"
  oversize      announce an attachment larger than the reply
  bigstream     announce a reply stream of 2^50 bytes
  garbage       reply with random bytes
  badframe      answer the log-in with a frame of an unknown type
  sink          benchmark baseline: no framing, store as many bytes as <state>/source.bin
                holds in a file (or until the client closes), then close
  drain         the same, dropping the bytes instead of storing them
  source        benchmark baseline: no framing, send <state>/source.bin and close

New e-mail addresses get an unconfirmed account; the confirmation code "sent by e-mail" and
passwords asked for by e-mail are written to <state>/mail/<e-mail>.txt.
"""

import argparse
import datetime
import io
import json
import os
import random
import shutil
import socket
import ssl
import struct
import sys
import tempfile
import threading
import time

HELLO, ACCEPT, REFUSE = 0x01, 0x02, 0x03
STREAM, MORE, DATA, RECEIVED, ABORT = 0x10, 0x11, 0x12, 0x13, 0x14
PING, PONG, KICK = 0x20, 0x21, 0x30
MAX_PACKET = 65535
MAX_PAYLOAD = MAX_PACKET + 64
WINDOW = 64


class Closed(Exception):
    pass


class Reader:
    """Reads frames from a socket into one buffer that is reused, never into new blocks."""

    SIZE = 1 << 20

    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray(self.SIZE)
        self.view = memoryview(self.buf)
        self.start = 0
        self.end = 0

    def ensure(self, n):
        """Makes the next n bytes (at most SIZE) available at view[start:start + n]."""
        while self.end - self.start < n:
            if self.start == self.end:
                self.start = self.end = 0
            elif self.start + n > self.SIZE:
                # Move the partial frame to the front; it is never more than one frame.
                kept = self.end - self.start
                self.buf[:kept] = self.view[self.start:self.end]
                self.start, self.end = 0, kept
            got = self.sock.recv_into(self.view[self.end:])
            if not got:
                raise Closed()
            self.end += got

    def exact(self, n):
        self.ensure(n)
        out = bytes(self.view[self.start:self.start + n])
        self.start += n
        return out

    def frame(self):
        """(type, payload as a view valid until the next read) of the next frame."""
        self.ensure(5)
        ftype, length = struct.unpack_from(">BI", self.buf, self.start)
        if length > MAX_PAYLOAD:
            raise Closed()
        self.ensure(5 + length)
        at = self.start + 5
        self.start = at + length
        return ftype, self.view[at:at + length]


def read_frame(reader):
    ftype, payload = reader.frame()
    return ftype, bytes(payload)


def send_frame(sock, ftype, payload=b""):
    sock.sendall(struct.pack(">BI", ftype, len(payload)) + payload)


def days_now():
    base = datetime.datetime(1899, 12, 30)
    return (datetime.datetime.now() - base).total_seconds() / 86400.0


def stock_dbf(rows):
    """A dBase III table IDSTOC N(10,0), DATAORA N(18,8), OBS C(120)."""
    fields = [(b"IDSTOC", b"N", 10, 0), (b"DATAORA", b"N", 18, 8), (b"OBS", b"C", 120, 0)]
    reclen = 1 + sum(f[2] for f in fields)
    hdrlen = 32 + 32 * len(fields) + 1
    today = datetime.date.today()
    out = bytearray(struct.pack("<BBBBIHH20x", 0x03, today.year - 1900, today.month, today.day,
                                len(rows), hdrlen, reclen))
    for name, ftype, length, dec in fields:
        out += struct.pack("<11sc4xBB14x", name, ftype, length, dec)
    out += b"\r"
    for ident, when, obs in rows:
        out += b" " + str(ident).rjust(10).encode()
        out += ("%.8f" % when).rjust(18).encode()
        out += obs.encode("cp1250", "replace")[:120].ljust(120)
    out += b"\x1a"
    return bytes(out)


class Attached:
    """An attachment kept in its archive file until it is sent."""

    def __init__(self, path):
        self.path = path
        self.size = os.path.getsize(path)


def build_file(lines, attachments):
    head = b"".join(l.encode() + b"\r\n" for l in lines)
    for name, data in attachments:
        size = data.size if isinstance(data, Attached) else len(data)
        head += b"#ATTACH " + name.encode() + b" : " + str(size).encode() + b"\r\n"
    head += b"/END\r\n"
    return [head] + [d for _, d in attachments]


class PartsReader:
    """Reads the reply's parts (bytes, or archive files opened one at a time) in order."""

    def __init__(self, parts):
        self.parts = list(parts)
        self.size = sum(p.size if isinstance(p, Attached) else len(p) for p in self.parts)
        self.current = None

    def readinto(self, view):
        got = 0
        while got < len(view) and (self.current or self.parts):
            if self.current is None:
                part = self.parts.pop(0)
                self.current = open(part.path, "rb") if isinstance(part, Attached) else io.BytesIO(part)
            n = self.current.readinto(view[got:])
            if not n:
                self.current.close()
                self.current = None
                continue
            got += n
        return got


def new_file(folder, size):
    """(file object, path) of a new file in folder that will hold size bytes."""
    fd, path = tempfile.mkstemp(dir=folder)
    if 0 < size <= (1 << 30):
        try:
            # Blocks taken at once cost the file system less than one at a time (a size the
            # sender merely announces never takes more than a gigabyte ahead of its bytes).
            os.posix_fallocate(fd, 0, size)
        except OSError:
            pass
    return os.fdopen(fd, "wb"), path


class RequestSink:
    """Takes a request as its bytes arrive: the lines up to "/END", then each attachment's
    bytes straight into a file of its own in folder (attachments sit at the end of the
    request, as in the client's layout), so an archive is stored while it is arriving."""

    def __init__(self, folder, size):
        self.folder = folder
        self.size = size
        self.got = 0
        self.head = bytearray()
        self.scan = 0         # how far the lines have been read
        self.head_lines = []
        self.lines = None     # the command lines, once they have all come
        self.attach = []      # (name, size)
        self.files = []       # (name, path, size) once written
        self.body_at = 0
        self.current = None   # (file, bytes left)
        self.index = 0

    def feed(self, data):
        pos = self.got
        self.got += len(data)
        if self.lines is None:
            self.head += data
            end = self._head_end()
            if end is None:
                if len(self.head) > (1 << 16):
                    raise Closed()  # a request's lines are short
                return
            rest = memoryview(self.head)[end:]
            pos = end
            self._body(rest, pos)
            self.head = bytearray()
            return
        self._body(data, pos)

    def _head_end(self):
        """Where the lines end (after "/END"), or None while they have not all come; each
        call reads on from where the last one stopped."""
        while True:
            nl = self.head.find(b"\n", self.scan)
            if nl < 0:
                if self.got < self.size:
                    return None
                break
            line = bytes(self.head[self.scan:nl]).rstrip(b"\r").decode("utf-8", "replace")
            self.scan = nl + 1
            if line.strip().upper() == "/END":
                break
            if line.upper().startswith("#ATTACH "):
                name, _, size = line[8:].partition(":")
                self.attach.append((name.strip(), int(size.strip())))
            else:
                self.head_lines.append(line)
        self.lines = self.head_lines
        total = sum(s for _, s in self.attach)
        if total > self.size - self.scan:
            raise Closed()
        self.body_at = self.size - total
        return self.scan

    def _body(self, data, pos):
        view = memoryview(data)
        if pos < self.body_at:
            view = view[min(len(view), self.body_at - pos):]
        while len(view) or (self.current is None and self.index < len(self.attach)
                            and self.attach[self.index][1] == 0):
            if self.current is None:
                name, size = self.attach[self.index]
                f, path = new_file(self.folder, size)
                self.files.append((name, path, size))
                self.current = [f, size]
                self.index += 1
            f, left = self.current
            take = min(left, len(view))
            if take:
                f.write(view[:take])
                view = view[take:]
            self.current[1] -= take
            if self.current[1] == 0:
                f.close()
                self.current = None

    def finish(self):
        """Closes what is still open; every attachment then has its file."""
        self._body(b"", self.got)
        if self.current is not None:
            self.current[0].close()
            self.current = None

    def discard(self):
        if self.current is not None:
            self.current[0].close()
            self.current = None
        for _, path, _ in self.files:
            try:
                os.remove(path)
            except OSError:
                pass


class State:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        os.makedirs(os.path.join(folder, "mail"), exist_ok=True)
        os.makedirs(os.path.join(folder, "archives"), exist_ok=True)
        # Attachments land here as they arrive; an archive then moves into its account.
        self.incoming = os.path.join(folder, "incoming")
        os.makedirs(self.incoming, exist_ok=True)
        self.path = os.path.join(folder, "accounts.json")
        self.accounts = json.load(open(self.path)) if os.path.exists(self.path) else {}

    def save(self):
        tmp = self.path + ".tmp"
        json.dump(self.accounts, open(tmp, "w"), indent=1)
        os.replace(tmp, self.path)

    def mail(self, email, text):
        with open(os.path.join(self.folder, "mail", email + ".txt"), "a") as f:
            f.write(text + "\n")

    def account_dir(self, email):
        d = os.path.join(self.folder, "archives", email.replace("/", "_"))
        os.makedirs(d, exist_ok=True)
        return d


class Server:
    def __init__(self, args):
        self.args = args
        self.state = State(args.state)
        self.fixed_mode = args.mode

    def mode(self):
        f = os.path.join(self.args.state, "mode")
        if os.path.exists(f):
            return open(f).read().strip() or "normal"
        return self.fixed_mode

    def answer(self, email, password, lines, files):
        """The reply lines and attachments for a request."""
        st = self.state
        with st.lock:
            acc = st.accounts.get(email)
            if acc is None:
                code = "%06d" % random.randint(0, 999999)
                acc = {"password": password, "confirmed": False, "code": code,
                       "created": datetime.date.today().strftime("%d.%m.%Y"),
                       "expires": (datetime.date.today() + datetime.timedelta(days=365)).strftime("%d.%m.%Y"),
                       "next": 1, "archives": []}
                st.accounts[email] = acc
                st.mail(email, "COD " + code)
                st.save()
            out, attach = [], []
            stored = None
            for line in lines:
                cmd, _, value = line.strip().partition(" ")
                cmd, value = cmd.upper(), value.strip()
                if cmd == "/EMAIL_PASS":
                    st.mail(email, "PAROLA " + acc["password"])
                    out.append("/MSG_DLG Parola a fost trimisa pe adresa de e-mail.")
                    continue
                if password != acc["password"]:
                    return ["/PASS NO"], []
                if cmd == "/INFO":
                    out += ["/PASS OK", "/CODCONF " + ("YES" if acc["confirmed"] else "NO"),
                            "/DATAIN " + acc["created"], "/DATAEXP " + acc["expires"],
                            "/NOWSERVER %.8f" % days_now()]
                elif cmd == "/CHECKCOD":
                    if value == acc["code"]:
                        acc["confirmed"] = True
                elif cmd == "/SET_PASS":
                    if value:
                        acc["password"] = value
                        out.append("/MSG_DLG Parola a fost schimbata.")
                elif cmd == "/PUT_FILE":
                    srv = [p for n, p, _ in files if n == "Srv"]
                    if srv:
                        ident = acc["next"]
                        acc["next"] += 1
                        target = os.path.join(st.account_dir(email), str(ident))
                        if stored is None:
                            # The archive is already on the disk: it only changes folder.
                            os.replace(srv[0], target)
                            stored = target
                        else:
                            shutil.copyfile(stored, target)
                        acc["archives"].append([ident, days_now(), value[:120]])
                        out.append("/MSG_DLG Salvarea a fost primita.")
                elif cmd == "/GET_STOC":
                    attach.append(("Stoc.dbf", stock_dbf(acc["archives"])))
                elif cmd == "/DEL":
                    acc["archives"] = [a for a in acc["archives"] if str(a[0]) != value]
                    p = os.path.join(st.account_dir(email), value)
                    if value.isdigit() and os.path.exists(p):
                        os.remove(p)
                elif cmd == "/GET_FILE":
                    p = os.path.join(st.account_dir(email), value)
                    if value.isdigit() and os.path.exists(p):
                        attach.append((value, Attached(p)))
            st.save()
            return out, attach

    def serve(self, conn):
        mode = self.mode()
        rd = Reader(conn)
        sink = None
        try:
            # The benchmark's baselines read and write as the exchanges below do: into one
            # buffer that is reused.
            if mode in ("sink", "drain"):
                # Closes once it has as many bytes as source.bin, so the sender sees when they
                # have all arrived: stored in a file as an upload is ("sink"), or dropped.
                left = os.path.getsize(os.path.join(self.args.state, "source.bin"))
                f, path = new_file(self.state.incoming, left) if mode == "sink" else (None, None)
                try:
                    used = 0  # written a packet's worth at a time, as an upload is
                    while left > 0:
                        got = conn.recv_into(rd.view[used:])
                        if not got:
                            break
                        left -= got
                        used = used + got if f else 0
                        if used >= MAX_PACKET or (f and left <= 0):
                            f.write(rd.view[:used])
                            used = 0
                    if f:
                        f.close()
                    conn.close()
                finally:
                    if path:
                        os.remove(path)
                return
            if mode == "source":
                with open(os.path.join(self.args.state, "source.bin"), "rb") as f:
                    while True:
                        n = f.readinto(rd.view)
                        if not n:
                            break
                        conn.sendall(rd.view[:n])
                return
            ftype, payload = read_frame(rd)
            if ftype != HELLO:
                return
            n = struct.unpack(">H", payload[:2])[0]
            user = payload[2:2 + n].decode("utf-8", "replace")
            room = payload[2 + n:].decode("utf-8", "replace")
            email, password = user[3:], room[:40].strip()
            if mode == "refuse":
                send_frame(conn, REFUSE, b"refuzat")
                return
            if mode == "timeout":
                time.sleep(self.args.hold)
                return
            if mode == "badframe":
                send_frame(conn, 0x7E, b"?")
                time.sleep(0.5)
                return
            send_frame(conn, ACCEPT)
            sink = self.receive(conn, rd, mode)
            if sink is None:
                return
            if mode == "stall":
                time.sleep(self.args.hold)
                return
            out, attach = self.answer(email, password, sink.lines, sink.files)
            if mode == "traversal":
                attach = [("../evil.txt", b"evil")] + attach
            reply = build_file(out, attach)
            if mode == "oversize":
                reply = [build_file(out, [])[0].replace(b"/END", b"#ATTACH Stoc.dbf : 99999999\r\n/END")]
            if mode == "garbage":
                reply = [bytes(random.getrandbits(8) for _ in range(3000))]
            self.send(conn, rd, reply, mode)
        except (Closed, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            if sink is not None:
                sink.discard()
            try:
                conn.close()
            except OSError:
                pass

    def receive(self, conn, rd, mode):
        """The request, taken by a RequestSink as it arrives; None when it broke off."""
        ftype, payload = read_frame(rd)
        while ftype == PING:
            send_frame(conn, PONG)
            ftype, payload = read_frame(rd)
        if ftype != STREAM:
            return None
        size = struct.unpack(">Q", payload[:8])[0]
        sink = RequestSink(self.state.incoming, size)
        granted = 0

        def grant():
            nonlocal granted
            # Grants go out in batches, half a window at a time, so the sender never waits.
            if granted > WINDOW // 2:
                return
            due = (size - sink.got + MAX_PACKET - 1) // MAX_PACKET
            want = min(WINDOW, due) - granted
            if want > 0:
                granted += want
                send_frame(conn, MORE, struct.pack(">I", want))

        try:
            grant()
            while sink.got < size:
                ftype, payload = rd.frame()
                if ftype == PING:
                    send_frame(conn, PONG)
                    continue
                length = len(payload)
                if ftype != DATA or granted <= 0 or not 0 < length <= MAX_PACKET or sink.got + length > size:
                    raise Closed()
                granted -= 1
                # Packets go from the socket's buffer straight into their files.
                sink.feed(payload)
                if mode == "drop-upload" and sink.got >= size // 2:
                    conn.shutdown(socket.SHUT_RDWR)
                    raise Closed()
                grant()
            sink.finish()
        except BaseException:
            sink.discard()
            raise
        send_frame(conn, RECEIVED)
        return sink

    def send(self, conn, rd, parts, mode):
        source = PartsReader(parts)
        total = source.size
        size = (1 << 50) if mode == "bigstream" else total
        send_frame(conn, STREAM, struct.pack(">Q", size) + b"raspuns")
        sent, credit = 0, 0
        limit = max(1, total // 2) if mode == "drop-download" else total
        # The packets granted at a time are read from the files straight into one buffer
        # and sent with one call.
        batch = bytearray((5 + MAX_PACKET) * WINDOW)
        view = memoryview(batch)
        while True:
            ftype, payload = read_frame(rd)
            if ftype == PING:
                send_frame(conn, PONG)
                continue
            if ftype == RECEIVED:
                return
            if ftype != MORE:
                return
            credit += struct.unpack(">I", payload)[0]
            while credit > 0 and sent < total:
                at = 0
                while credit > 0 and sent < limit and at + 5 + MAX_PACKET <= len(batch):
                    n = source.readinto(view[at + 5:at + 5 + min(MAX_PACKET, limit - sent)])
                    if not n:
                        return
                    struct.pack_into(">BI", batch, at, DATA, n)
                    at += 5 + n
                    sent += n
                    credit -= 1
                if at:
                    conn.sendall(view[:at])
                if sent >= limit and sent < total:
                    conn.shutdown(socket.SHUT_RDWR)
                    return


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=1235, help="0 picks a free port (printed as PORT n)")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--cert", required=True, help="PEM certificate of the server")
    p.add_argument("--key", required=True, help="PEM private key of the server")
    p.add_argument("--state", required=True, help="folder of accounts, archives and mail")
    p.add_argument("--mode", default="normal")
    p.add_argument("--hold", type=float, default=120, help="seconds the timeout and stall modes wait")
    p.add_argument("--account", action="append", default=[],
                   help="email:password (confirmed) or email:password:code (unconfirmed)")
    args = p.parse_args()
    server = Server(args)
    for spec in args.account:
        parts = spec.split(":")
        server.state.accounts[parts[0]] = {
            "password": parts[1], "confirmed": len(parts) < 3, "code": parts[2] if len(parts) > 2 else "",
            "created": "01.01.2026", "expires": "01.01.2027", "next": 1, "archives": []}
    server.state.save()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(args.cert, args.key)
    listener = socket.create_server((args.host, args.port))
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def run(raw=raw):
            try:
                raw.settimeout(60)
                conn = ctx.wrap_socket(raw, server_side=True)
            except (OSError, ssl.SSLError):
                raw.close()
                return
            server.serve(conn)

        threading.Thread(target=run, daemon=True).start()


if __name__ == "__main__":
    main()
