#!/usr/bin/python3
"""A loopback git server over HTTPS, for tests only.

Serves the bare repositories under --dir/repos with the real `git http-backend` (smart HTTP)
behind a small TLS server with a throwaway self-signed certificate for localhost. Logins are
HTTP Basic with the user "oauth2" and the access token as password; it also answers the hosts'
user endpoints that verify tokens: GET /api/v4/user (header PRIVATE-TOKEN, login key
"username") and GET /api/v1/user (header "Authorization: token …", login key "login").

Controlled over stdin, one command per line, each answered with one JSON line on stdout:
  set <json>   changes the settings, any of:
                 "token": the token that logs in (null: no login asked at all),
                 "login": the login the user endpoints report,
                 "v4", "v1": a status that endpoint answers instead (404, 500, …),
                 "v1_body": the body the /api/v1/user endpoint sends with status 200,
                 "git": "serve" | "hang" (accept and never answer) | "huge" (an endless reply)
                        | "garbage" (a malformed pkt-line reply)
                        | "hold" (serve, but send only the first half of a fetch's pack and the
                          rest once "git" is set to something else)
  requests     the requests seen: [{"path", "auth": the Authorization header's scheme and
               user or null, "private_token": whether PRIVATE-TOKEN came}]
The first line printed is {"port": port, "ca": path}. The peer exits when stdin closes.
"""

import argparse
import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

from peer_tls import make_certificate

lock = threading.Lock()
settings = {"token": None, "login": "ada", "v4": None, "v1": None, "v1_body": None, "git": "serve"}
records = []
repos = ""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        auth = self.headers.get("Authorization")
        shown = None
        if auth:
            scheme, _, rest = auth.partition(" ")
            shown = scheme
            if scheme == "Basic":
                try:
                    user = base64.b64decode(rest).decode().partition(":")[0]
                    shown = "Basic " + user
                except Exception:
                    shown = "Basic ?"
        with lock:
            records.append({"path": self.path, "auth": shown,
                            "private_token": self.headers.get("PRIVATE-TOKEN") is not None})
            return dict(settings)

    def reply(self, status, body=b"", content_type="application/json", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        current = self.record()
        path = self.path.split("?", 1)[0]
        if path == "/api/v4/user":
            return self.user_endpoint(current, "v4", self.headers.get("PRIVATE-TOKEN"), "username")
        if path == "/api/v1/user":
            auth = self.headers.get("Authorization") or ""
            token = auth[len("token "):] if auth.startswith("token ") else None
            return self.user_endpoint(current, "v1", token, "login")
        body = self.read_body()
        mode = current["git"]
        if mode == "hang":
            time.sleep(3600)
            return
        if mode == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/x-git-upload-pack-advertisement")
            self.end_headers()
            chunk = b"0032" + b"x" * 46 + b"\n"
            try:
                while True:
                    self.wfile.write(chunk * 1024)
            except OSError:
                return
        if mode == "garbage":
            return self.reply(200, b"zzzz\x00\xff not a pkt-line", "application/x-git-upload-pack-advertisement")
        if current["token"] is not None and not self.logged_in(current["token"]):
            return self.reply(401, b"login", "text/plain", [("WWW-Authenticate", 'Basic realm="git"')])
        self.run_backend(path, body)

    def read_body(self):
        if (self.headers.get("Transfer-Encoding") or "").lower() != "chunked":
            return self.rfile.read(int(self.headers.get("Content-Length") or 0))
        body = bytearray()
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return bytes(body)
            body += self.rfile.read(size)
            self.rfile.readline()

    def logged_in(self, token):
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("Basic "):
            return False
        try:
            user, _, password = base64.b64decode(auth[6:]).decode().partition(":")
        except Exception:
            return False
        return user == "oauth2" and password == token

    def user_endpoint(self, current, name, token, key):
        if current[name] is not None:
            body = current["v1_body"] if name == "v1" and current["v1_body"] is not None else ""
            return self.reply(current[name], body.encode())
        if current["token"] is None or token != current["token"]:
            return self.reply(401, b'{"message":"401 Unauthorized"}')
        if name == "v1" and current["v1_body"] is not None:
            return self.reply(200, current["v1_body"].encode())
        return self.reply(200, json.dumps({key: current["login"], "id": 7}).encode())

    def run_backend(self, path, body):
        query = self.path.partition("?")[2]
        env = {"GIT_PROJECT_ROOT": repos, "GIT_HTTP_EXPORT_ALL": "1", "PATH_INFO": path,
               "QUERY_STRING": query, "REQUEST_METHOD": self.command, "REMOTE_USER": "oauth2",
               "REMOTE_ADDR": "127.0.0.1", "CONTENT_TYPE": self.headers.get("Content-Type") or "",
               "CONTENT_LENGTH": str(len(body)), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": repos, "GIT_CONFIG_NOSYSTEM": "1", "GIT_HTTP_MAX_REQUEST_BUFFER": "100M"}
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers.get("Content-Encoding")
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers.get("Git-Protocol")
        done = subprocess.run(["git", "http-backend"], input=body, env=env, capture_output=True)
        head, _, payload = done.stdout.partition(b"\r\n\r\n")
        if not _:
            head, _, payload = done.stdout.partition(b"\n\n")
        status = 200
        headers = []
        for line in head.decode("latin-1").splitlines():
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.strip().split()[0])
            elif name:
                headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if path.endswith("/git-upload-pack") and self.held():
            half = len(payload) // 2
            self.wfile.write(payload[:half])
            self.wfile.flush()
            while self.held():
                time.sleep(0.02)
            payload = payload[half:]
        self.wfile.write(payload)

    def held(self):
        with lock:
            return settings["git"] == "hold"


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.socket = context.wrap_socket(self.socket, server_side=True)

    def handle_error(self, request, client_address):
        pass  # clients that give up mid-reply are part of the tests


def control_loop():
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        with lock:
            if command == "set":
                settings.update(json.loads(rest))
                answer = {"ok": True}
            elif command == "requests":
                answer = list(records)
                records.clear()
            else:
                answer = {"error": "unknown command " + command}
        print(json.dumps(answer), flush=True)
    os._exit(0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    repos = os.path.join(args.dir, "repos")
    os.makedirs(repos, exist_ok=True)
    cert, key = make_certificate(args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(context)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1], "ca": cert}), flush=True)
    control_loop()
