#!/usr/bin/env python3
"""The devserver: a local stand-in for the peers outside the application.

    python3 devserver/devserver.py --port 0 --db :memory: [--config FILE]

Binds 127.0.0.1 (port 0: any free port) and prints exactly one line,
"devserver listening on PORT", to standard output once it accepts
connections; everything else goes to standard error.

Requests to an SDK server path ("sdk/login.php" and the others of
sdkserver.SDKServer.routes) are answered here in the wire codec, under any
loopback host name. "_control/..." is the test control path (see README.md):
it answers only when the server is started with --test-control and a token
in the environment (CONTROL_TOKEN_VARIABLE), and only requests that carry
that token. Every other request goes to pages.handle() when
devserver/pages.py exists.
"""

import argparse
import base64
import binascii
import collections
import gzip
import hashlib
import hmac
import importlib
import io
import json
import os
import re
import socket
import struct
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import payproviders  # noqa: E402
import sdkserver  # noqa: E402
import wirecodec  # noqa: E402

FAULTS = ("refuse", "stall", "close_mid_body", "http500", "bad_gzip", "not_codec")
STALL_LIMIT_SECONDS = 60
# Not a failure: a held SDK answer is made and sent normally once a test
# releases it (POST /_control/release), so tests choose the order answers arrive in.
HOLD = "hold"
MAX_BODY = 4 * 1024 * 1024
# A connection that sends nothing for this long is closed, so that idle
# peers do not hold a thread for ever.
IDLE_TIMEOUT_SECONDS = 30
# A request (head and body) must be in within this long after its connection
# was accepted, however steadily its bytes trickle in.
REQUEST_DEADLINE_SECONDS = 60
# Connections served at once, one thread each; a connection beyond them is
# answered 503 at once and closed.
MAX_CONNECTIONS = 64
# Connections the kernel queues before they are accepted, so that a burst of
# clients waits instead of being dropped.
LISTEN_BACKLOG = 128
# The control path's token: given to the server in this environment variable
# (not on the command line, where other users of the machine could read it)
# and sent by the test client in this header.
CONTROL_TOKEN_VARIABLE = "QX_DEVSERVER_CONTROL_TOKEN"
CONTROL_TOKEN_HEADER = "X-Control-Token"
MIN_CONTROL_TOKEN_LENGTH = 32
# Host names served: the loopback address, "localhost" and every name under
# ".localhost" (which resolves to the loopback address only, so that no
# foreign page can be rebound to it), each with the server's own port.
_LOOPBACK_NAME = re.compile(r"127\.0\.0\.1|(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)*localhost")
# A chunk-size line, a chunk extension or a trailer line longer than this is
# not a real client's.
MAX_CHUNK_LINE = 4096
# The request record keeps the latest requests only.
MAX_RECORDED = 2000
# Password fields of the SDK requests; any field or query parameter whose
# name speaks of a password is masked as well.
SDK_PASSWORD_FIELDS = {"sdk/login.php": ("b",), "sdk/registernew.php": ("b",), "sdk/logout.php": ("b",)}
_PASSWORD_NAME = re.compile(r"pass|pwd", re.IGNORECASE)


class BodyTooLarge(ValueError):
    """A request body beyond MAX_BODY."""


class DeadlineReader(io.RawIOBase):
    """The bytes of one connection. Each read waits at most the idle time-out,
    and none starts after the request's deadline: then TimeoutError."""

    def __init__(self, connection, clock, deadline, idle_timeout):
        super().__init__()
        self._connection = connection
        self._clock = clock
        self._deadline = deadline
        self._idle_timeout = idle_timeout

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self._deadline - self._clock()
        if left <= 0:
            raise TimeoutError("request not received within its deadline")
        self._connection.settimeout(min(self._idle_timeout, left))
        return self._connection.recv_into(buffer)


def log(message):
    sys.stderr.write("devserver: %s\n" % message)
    sys.stderr.flush()


def load_pages():
    """The page module when devserver/pages.py exists; a broken one is reported and skipped."""
    if not os.path.exists(os.path.join(HERE, "pages.py")):
        return None
    try:
        return importlib.import_module("pages")
    except Exception:
        log("pages.py could not be loaded; serving without pages\n" + traceback.format_exc())
        return None


class RecordMask:
    """Masks the passwords of recorded requests.

    A password becomes "masked:" and the first 16 hex digits of its HMAC-SHA1
    under the record key: equal passwords give equal masks, and only who holds
    the key can tell which password a mask stands for. Without a key given at
    start, a random one is drawn, so nobody can.
    """

    def __init__(self, key=None):
        self._key = key.encode("utf-8") if key else os.urandom(32)

    def mask(self, value):
        text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
        return "masked:" + hmac.new(self._key, text.encode("utf-8"), hashlib.sha1).hexdigest()[:16]

    def fields(self, path, fields):
        if not isinstance(fields, dict):
            return fields
        secret = SDK_PASSWORD_FIELDS.get(path, ())
        return {name: self.mask(value) if name in secret or _PASSWORD_NAME.search(name) else self.fields(None, value)
                for name, value in fields.items()}

    def query(self, query):
        pieces = query.split("&")
        for i, piece in enumerate(pieces):
            name, equals, value = piece.partition("=")
            if equals and _PASSWORD_NAME.search(name):
                pieces[i] = name + "=" + self.mask(value)
        return "&".join(pieces)

    def headers(self, headers):
        return {name: self.mask(value) if name.lower() in ("authorization", "proxy-authorization") else value
                for name, value in headers.items()}


class Controls:
    """Faults, forced answers and the request record, shared by all handler threads."""

    def __init__(self):
        self._lock = threading.Lock()
        self._held = []  # [path, Event] of the answers held back, oldest first
        self._held_changed = threading.Condition(self._lock)
        self.reset()

    def reset(self):
        with self._lock:
            self._fault = None
            self._fault_count = 0
            self._forced = {}  # path -> list of [answer spec, remaining count]
            self._record = collections.deque(maxlen=MAX_RECORDED)
            for _, gate in self._held:
                gate.set()
            self._held.clear()

    def set_fault(self, fault, count):
        with self._lock:
            self._fault = None if fault == "none" else fault
            self._fault_count = 0 if fault == "none" else count

    def take_fault(self):
        with self._lock:
            if self._fault_count <= 0:
                return None
            self._fault_count -= 1
            return self._fault

    def force(self, path, spec, count):
        with self._lock:
            self._forced.setdefault(path, []).append([spec, count])

    def take_forced(self, path):
        with self._lock:
            queue = self._forced.get(path)
            if not queue:
                return None
            entry = queue[0]
            entry[1] -= 1
            if entry[1] <= 0:
                queue.pop(0)
            return entry[0]

    def hold(self, path, stopping):
        """Blocks the calling handler until a test releases this answer (or the server stops)."""
        gate = threading.Event()
        with self._lock:
            self._held.append([path, gate])
            self._held_changed.notify_all()
        while not gate.wait(0.2):
            if stopping.is_set():
                return

    def release(self, count, newest, path, timeout):
        """Releases `count` held answers (of `path` when given), oldest or newest first,
        waiting at most `timeout` seconds for that many to be held. Returns how many."""
        deadline = time.monotonic() + timeout
        with self._lock:
            def matching():
                return [h for h in self._held if path is None or h[0] == path]
            while len(matching()) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._held_changed.wait(left)
            chosen = matching()
            chosen = (chosen[::-1] if newest else chosen)[:count]
            for entry in chosen:
                self._held.remove(entry)
                entry[1].set()
            return len(chosen)

    def held(self):
        with self._lock:
            return [path for path, _ in self._held]

    def record(self, entry):
        with self._lock:
            self._record.append(entry)

    def recorded(self):
        with self._lock:
            return list(self._record)


class DevServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = LISTEN_BACKLOG
    log_requests = True  # one stderr line per request

    def __init__(self, port, db_path, config_path, record_key=None, idle_timeout=IDLE_TIMEOUT_SECONDS,
                 control_token=None, request_deadline=REQUEST_DEADLINE_SECONDS,
                 max_connections=MAX_CONNECTIONS, clock=time.monotonic):
        """control_token: the token of the control path, which is off when None."""
        if control_token is not None and len(control_token) < MIN_CONTROL_TOKEN_LENGTH:
            raise ValueError("the control token must have at least %d characters" % MIN_CONTROL_TOKEN_LENGTH)
        with open(config_path, encoding="utf-8") as f:
            self.config = json.load(f)
        self.sdk = sdkserver.SDKServer(db_path, self.config, os.path.dirname(config_path))
        self.controls = Controls()
        self.record_mask = RecordMask(record_key)
        self.control_token = control_token
        self.idle_timeout = idle_timeout
        self.request_deadline = request_deadline
        self.clock = clock
        self._slots = threading.BoundedSemaphore(max_connections)
        self.pages = load_pages()
        self.stopping = threading.Event()
        super().__init__(("127.0.0.1", port), Handler)
        self.sdk.port = self.port

    @property
    def port(self):
        return self.server_address[1]

    def serves_host(self, host):
        """Whether a request's Host header names this server: a loopback name with its port."""
        name, colon, port = (host or "").strip().lower().rpartition(":")
        return bool(colon) and port == str(self.port) and _LOOPBACK_NAME.fullmatch(name) is not None

    def process_request(self, request, client_address):
        if not self._slots.acquire(blocking=False):
            self._refuse_busy(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self._slots.release()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self._slots.release()

    def _refuse_busy(self, request):
        """Answers 503 from the accepting thread, briefly, and closes."""
        body = b"too many connections\n"
        try:
            request.settimeout(1)
            request.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                            b"Content-Length: %d\r\nRetry-After: 1\r\nConnection: close\r\n\r\n%s"
                            % (len(body), body))
        except OSError:
            pass
        self.shutdown_request(request)

    def stop(self):
        self.stopping.set()
        self.shutdown()
        self.server_close()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # so that "Expect: 100-continue" is answered at once
    server_version = "qxdevserver"

    def setup(self):
        server = self.server
        deadline = server.clock() + server.request_deadline
        self.timeout = server.idle_timeout  # the socket's time-out, set by setup()
        super().setup()
        self.rfile.close()  # the socket's own reader, replaced by one that keeps the deadline
        self.rfile = io.BufferedReader(
            DeadlineReader(self.connection, server.clock, deadline, server.idle_timeout))

    def log_message(self, format, *args):
        if self.server.log_requests:
            log("%s %s" % (self.address_string(), format % args))

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    # ---- plumbing -----------------------------------------------------------

    def _read_line(self):
        line = self.rfile.readline(MAX_CHUNK_LINE + 1)
        if len(line) > MAX_CHUNK_LINE:
            raise ValueError("chunk line too long")
        return line

    def _read_body(self):
        """The request body; ValueError for a body too large or malformed, OSError
        (a time-out included) when the peer stops sending."""
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks, total = [], 0
            while True:
                size_text = self._read_line().split(b";")[0].strip()
                if not re.fullmatch(rb"[0-9A-Fa-f]{1,16}", size_text):
                    raise ValueError("bad chunk size")
                size = int(size_text, 16)
                if size == 0:
                    while self._read_line() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                # The size is checked before the chunk is read, not after.
                total += size
                if total > MAX_BODY:
                    raise BodyTooLarge("body larger than %d bytes" % MAX_BODY)
                chunk = self.rfile.read(size)
                if len(chunk) < size:
                    raise ValueError("body cut short")
                chunks.append(chunk)
                self._read_line()
        length_text = self.headers.get("Content-Length") or "0"
        if not length_text.strip().isdigit():
            raise ValueError("bad Content-Length")
        length = int(length_text)
        if length > MAX_BODY:
            raise BodyTooLarge("body larger than %d bytes" % MAX_BODY)
        body = self.rfile.read(length)
        if len(body) < length:
            raise ValueError("body cut short")
        return body

    def _send(self, status, body, headers=(), content_length=None):
        self.close_connection = True
        self.send_response(status)
        names = set()
        for name, value in headers:
            self.send_header(name, value)
            names.add(name.lower())
        if "content-type" not in names:
            self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body) if content_length is None else content_length))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.wfile.flush()

    def _send_json(self, status, value):
        self._send(status, json.dumps(value, ensure_ascii=False).encode("utf-8"),
                   [("Content-Type", "application/json; charset=utf-8")])

    def _dispatch(self):
        target = urlsplit(self.path)
        path = target.path.lstrip("/")
        try:
            body = self._read_body()
        except ValueError as error:
            self._send(413 if isinstance(error, BodyTooLarge) else 400,
                       ("bad request body: %s\n" % error).encode("utf-8"),
                       [("Content-Type", "text/plain; charset=utf-8")])
            return
        except OSError as error:
            # The peer stopped sending (time-out) or went away: answer if it
            # still listens, then close.
            log("%s: request body not read: %s" % (path, error))
            try:
                self._send(408, b"request body not received in time\n",
                           [("Content-Type", "text/plain; charset=utf-8")])
            except OSError:
                self.close_connection = True
            return
        # The request is in: the answer's writes get the idle time-out again.
        self.connection.settimeout(self.server.idle_timeout)
        if not self.server.serves_host(self.headers.get("Host")):
            self._send(421, b"this server does not serve that host\n",
                       [("Content-Type", "text/plain; charset=utf-8")])
        elif path.startswith("_control/"):
            self._guarded_control(path, body)
        elif self.server.sdk.is_sdk_path(path):
            self._sdk(path, body)
        elif payproviders.handles(path):
            self._provider(path, target.query, body)
        else:
            self._page(path, target.query, body)

    def _record(self, path, query, body, fields=None, error=None):
        mask = self.server.record_mask
        self.server.controls.record({
            "method": self.command, "path": path, "query": mask.query(query),
            "host": self.headers.get("Host", ""),
            "headers": mask.headers(dict(self.headers.items())),
            "bodySize": len(body), "fields": mask.fields(path, fields), "decodeError": error})

    # ---- SDK server -------------------------------------------------------

    def _sdk(self, path, body):
        if self.command != "POST":
            self._record(path, "", body)
            self._send(405, b"SDK requests are POST\n",
                       [("Allow", "POST"), ("Content-Type", "text/plain")])
            return
        fields, error = None, None
        try:
            fields = wirecodec.decode(body)
        except wirecodec.CodecError as codec_error:
            error = str(codec_error)
        self._record(path, "", body, fields, error)

        fault = self.server.controls.take_fault()
        if fault == HOLD:
            self.server.controls.hold(path, self.server.stopping)
        elif fault:
            self._fault(fault, path, fields)
            return
        forced = self.server.controls.take_forced(path)
        if forced is not None:
            if "raw" in forced:
                self._send(forced["status"], forced["raw"])
            else:
                self._send(forced["status"], wirecodec.encode(forced["answer"]))
            return
        if error is not None:
            log("%s: undecodable body (%s)" % (path, error))
            answer = self.server.sdk.refusal(path, "请求数据无法解析")
            self._send(400, wirecodec.encode(answer))
            return
        try:
            answer = self.server.sdk.answer(path, fields)
        except Exception:
            log("%s: failed\n%s" % (path, traceback.format_exc()))
            self._send(500, wirecodec.encode(self.server.sdk.refusal(path, "服务器内部错误")))
            return
        self._send(200, wirecodec.encode(answer))

    def _fault(self, fault, path, fields):
        log("%s: fault %s" % (path, fault))
        if fault == "refuse":
            # Close at once with a reset (SO_LINGER 0), no answer at all.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
        elif fault == "stall":
            self.server.stopping.wait(STALL_LIMIT_SECONDS)
            self.close_connection = True
        elif fault == "close_mid_body":
            body = wirecodec.encode(self.server.sdk.answer(path, fields) if isinstance(fields, dict)
                                    else self.server.sdk.refusal(path, "请求数据无法解析"))
            self._send(200, body, content_length=len(body) + 100)
        elif fault == "http500":
            self._send(500, b"Internal Server Error\n", [("Content-Type", "text/plain")])
        elif fault == "bad_gzip":
            member = bytearray(wirecodec.encode({"a": "1"}))
            member[10] |= 0x06  # the first deflate block gets the reserved block type
            self._send(200, bytes(member))
        elif fault == "not_codec":
            self._send(200, gzip.compress(b"<html><body>not the wire codec</body></html>"))

    # ---- payment providers and the merchant's notice endpoints ----------------

    def _provider(self, path, query, body):
        self._record(path, query, body)
        try:
            status, content_type, answer = payproviders.handle(self.server, self.command, path, query, body)
        except Exception:
            log("%s: failed\n%s" % (path, traceback.format_exc()))
            status, content_type, answer = 500, "text/plain", b"provider error\n"
        self._send(status, answer, [("Content-Type", content_type)])

    # ---- pages ------------------------------------------------------------

    def _page(self, path, query, body):
        self._record(path, query, body)
        pages = self.server.pages
        response = None
        if pages is not None:
            try:
                response = pages.handle(self, self.command, path, query, self.headers, body)
            except Exception:
                log("pages.handle failed for %s\n%s" % (path, traceback.format_exc()))
                self._send(500, b"page error\n", [("Content-Type", "text/plain")])
                return
        if response is None:
            self._send(404, b"not found\n", [("Content-Type", "text/plain")])
            return
        status, headers, page_body = response
        if isinstance(headers, dict):
            headers = list(headers.items())
        headers = [(n, v) for n, v in headers if n.lower() not in ("content-length", "connection")]
        self._send(status, page_body, headers)

    # ---- control path -------------------------------------------------------

    def _guarded_control(self, path, body):
        """The control path for the test client only: off without a token, and
        refused to a request that does not carry it (a page's form, for one)."""
        token = self.server.control_token
        if token is None:
            self._send(404, b"not found\n", [("Content-Type", "text/plain")])
            return
        given = self.headers.get(CONTROL_TOKEN_HEADER, "")
        if not hmac.compare_digest(given.encode("utf-8", "surrogateescape"), token.encode("utf-8")):
            self._send_json(403, {"error": "the control path needs its token"})
            return
        self._control(path, body)

    def _control(self, path, body):
        server = self.server
        try:
            request = _read_json(body)
            if not isinstance(request, dict):
                raise ValueError("the body must be a JSON object")
            if path == "_control/requests" and self.command == "GET":
                self._send_json(200, server.controls.recorded())
            elif path == "_control/held" and self.command == "GET":
                self._send_json(200, server.controls.held())
            elif path == "_control/state" and self.command == "GET":
                self._send_json(200, server.sdk.snapshot())
            elif self.command != "POST":
                self._send_json(405, {"error": "use POST"})
            elif path == "_control/fault":
                fault = request.get("fault")
                if fault not in FAULTS + (HOLD, "none"):
                    raise ValueError("unknown fault %r" % (fault,))
                server.controls.set_fault(fault, _count(request))
                self._send_json(200, {"ok": True})
            elif path == "_control/release":
                count = _count(request)
                target = request.get("path")
                if target is not None and not isinstance(target, str):
                    raise ValueError("path must be text")
                released = server.controls.release(count, bool(request.get("newest")), target, 10)
                self._send_json(200, {"released": released})
            elif path == "_control/answer":
                self._force(request)
                self._send_json(200, {"ok": True})
            elif path == "_control/state":
                server.sdk.apply_state(request)
                self._send_json(200, {"ok": True})
            elif path == "_control/reset":
                server.controls.reset()
                if request.get("data"):
                    server.sdk.clear_data()
                self._send_json(200, {"ok": True})
            else:
                self._send_json(404, {"error": "no control path %s" % path})
        except (ValueError, UnicodeDecodeError, binascii.Error) as error:
            self._send_json(400, {"error": str(error)})
        except Exception as error:
            log("%s: failed\n%s" % (path, traceback.format_exc()))
            self._send_json(500, {"error": "%s: %s" % (type(error).__name__, error)})

    def _force(self, request):
        path = request.get("path")
        if not isinstance(path, str) or not self.server.sdk.is_sdk_path(path.lstrip("/")):
            raise ValueError("path must be an SDK request path")
        status = request.get("status", 200)
        if isinstance(status, bool) or not isinstance(status, int) or not 100 <= status <= 599:
            raise ValueError("status must be an HTTP status code")
        if "raw" in request:
            if not isinstance(request["raw"], str):
                raise ValueError("raw must be base64 text")
            spec = {"raw": base64.b64decode(request["raw"], validate=True), "status": status}
        elif "answer" in request:
            spec = {"answer": request["answer"], "status": status}
        else:
            raise ValueError("give answer (JSON) or raw (base64 bytes)")
        self.server.controls.force(path.lstrip("/"), spec, _count(request))


def _read_json(body):
    """The control request's JSON ({} when empty); ValueError for any it cannot take."""
    if not body:
        return {}
    try:
        return json.loads(body.decode("utf-8"))
    except RecursionError:
        raise ValueError("the body is nested too deeply") from None


def _count(request):
    count = request.get("count", 1)
    if isinstance(count, bool) or not isinstance(count, int) or not 1 <= count <= sdkserver.MAX_INTEGER:
        raise ValueError("count must be a positive integer")
    return count


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local stand-in for the SDK server and pages.")
    parser.add_argument("--port", type=int, required=True, help="port on 127.0.0.1; 0 for any free port")
    parser.add_argument("--db", required=True, help="SQLite database file, or :memory:")
    parser.add_argument("--config", default=os.path.join(HERE, "config.json"))
    parser.add_argument("--record-key", default=None,
                        help="key of the password masks in the request record (tests); random when not given")
    parser.add_argument("--test-control", action="store_true",
                        help="turn the control path on for tests; its token comes from the environment"
                             " variable %s" % CONTROL_TOKEN_VARIABLE)
    args = parser.parse_args(argv)
    token = None
    if args.test_control:
        token = os.environ.pop(CONTROL_TOKEN_VARIABLE, None)
        if not token:
            log("cannot start: --test-control needs a token in %s" % CONTROL_TOKEN_VARIABLE)
            return 1
    try:
        server = DevServer(args.port, args.db, os.path.abspath(args.config), record_key=args.record_key,
                           control_token=token)
    except (OSError, ValueError, KeyError) as error:
        log("cannot start: %s" % error)
        return 1
    print("devserver listening on %d" % server.port, flush=True)

    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.stopping.set()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
