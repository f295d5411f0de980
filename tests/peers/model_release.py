#!/usr/bin/python3
"""A loopback stand-in for the grammar model's release server, for tests only.

Serves the files of --files under /release/{name} over HTTPS (a throwaway self-signed
certificate for localhost and 127.0.0.1, made with openssl in --dir) and over plain HTTP on a
second port. Every request path is recorded.

Controlled over stdin, one command per line, each answered with one JSON line on stdout:
  behave <name> <json>  how requests for that file are answered from now on, one of:
                        {"status": 404}             that status with a short body
                        {"redirect": "<address>"}   302 to the address
                        {"truncate": n}             announce the full length, send n bytes, close
                        {"stall_head": true}        accept and never answer
                        {"stall_after": n}          send the head and n bytes, then nothing
                        {"endless": true}           an unannounced body of zeros until the client
                                                    leaves (at most 8 GiB)
                        {"hold_after": n}           send n bytes, wait for "release", send the rest
  normal <name>         serve the file again
  release               lets every held reply go on
  requests              the recorded request paths, in order
  reset                 forget the records and every behaviour
The first line printed is {"https": port, "http": port, "ca": path}.
The peer exits when stdin closes.
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time

from peer_tls import make_certificate

lock = threading.Lock()
records = []
behaviours = {}
released = threading.Event()
files_dir = None
CHUNK = 65536
ENDLESS_LIMIT = 8 << 30


class ReleaseHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            records.append(self.path)
        name = self.path.rsplit("/", 1)[-1]
        with lock:
            behaviour = dict(behaviours.get(name, {}))
        path = os.path.join(files_dir, name)
        if not self.path.startswith("/release/") or not os.path.isfile(path):
            return self.reply_status(404)
        if "status" in behaviour:
            return self.reply_status(behaviour["status"])
        if "redirect" in behaviour:
            self.send_response(302)
            self.send_header("Location", behaviour["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if behaviour.get("stall_head"):
            time.sleep(3600)
            return
        with open(path, "rb") as f:
            data = f.read()
        if behaviour.get("endless"):
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            zeros = bytes(CHUNK)
            sent = 0
            while sent < ENDLESS_LIMIT:
                self.wfile.write(zeros)
                sent += CHUNK
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        if "truncate" in behaviour:
            self.wfile.write(data[:behaviour["truncate"]])
            self.wfile.flush()
            self.close_connection = True
            return
        if "stall_after" in behaviour:
            self.wfile.write(data[:behaviour["stall_after"]])
            self.wfile.flush()
            time.sleep(3600)
            return
        if "hold_after" in behaviour:
            cut = behaviour["hold_after"]
            self.wfile.write(data[:cut])
            self.wfile.flush()
            released.wait(120)
            data = data[cut:]
        for start in range(0, len(data), CHUNK):
            self.wfile.write(data[start:start + CHUNK])

    def reply_status(self, status):
        body = ("status " + str(status)).encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context=None):
        super().__init__(("127.0.0.1", 0), ReleaseHandler)
        if context is not None:
            self.socket = context.wrap_socket(self.socket, server_side=True)

    def handle_error(self, request, client_address):
        pass  # clients that give up mid-reply are part of the tests


def control_loop():
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        with lock:
            if command == "behave":
                name, _, spec = rest.partition(" ")
                behaviours[name] = json.loads(spec)
                released.clear()
                answer = {"ok": True}
            elif command == "normal":
                behaviours.pop(rest, None)
                answer = {"ok": True}
            elif command == "release":
                released.set()
                answer = {"ok": True}
            elif command == "requests":
                answer = list(records)
            elif command == "reset":
                records.clear()
                behaviours.clear()
                released.set()
                answer = {"ok": True}
            else:
                answer = {"error": "unknown command " + command}
        print(json.dumps(answer), flush=True)
    released.set()
    os._exit(0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--files", required=True)
    args = parser.parse_args()
    files_dir = args.files
    cert, key = make_certificate(args.dir, "release")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    servers = [Server(context), Server()]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"https": servers[0].server_address[1], "http": servers[1].server_address[1], "ca": cert}),
          flush=True)
    control_loop()
