#!/usr/bin/python3
"""A loopback stand-in for the Medium REST API, for tests only.

Listens on 127.0.0.1 with one plain HTTP port and two HTTPS ports (a throwaway self-signed
certificate for localhost, 127.0.0.1 and ::1, made with openssl in --dir). Speaks the documented
API under /v1: GET /v1/me, POST /v1/users/{authorId}/posts, POST /v1/images, each checking the
bearer token. An uploaded image is served, as Medium's image host would, at the https address the
upload answers (GET /images/..., no token, a Range of the first bytes answered with 206). Every
request is recorded byte for byte as it arrived.

Controlled over stdin, one command per line, each answered with one JSON line on stdout:
  script <json list>   queue replies that the next requests get instead of the API's own; each
                       {"status", "headers" ([[name, value]] or {name: value}), "body", "stall",
                       "stall_body", "echo" (true: the body is the request's head, as a
                       misconfigured server or proxy prints it)}
                       ("stall": seconds before answering; "stall_body": seconds after sending
                       the head and half the body)
  requests             the recorded requests: [{"listener", "raw" (base64)}]
  reset                forget the records and the queued replies
The first line printed is {"http": port, "https": port, "https2": port, "ca": path}.
The peer exits when stdin closes.
"""

import argparse
import base64
import email.parser
import hashlib
import http.server
import json
import os
import re
import ssl
import sys
import threading
import time

from peer_tls import make_certificate

lock = threading.Lock()
records = []
script = []
images = {}  # path -> (content type, bytes)
https_port = 0


class Tee:
    """Wraps the connection's reader and keeps every byte read."""

    def __init__(self, inner):
        self.inner = inner
        self.seen = bytearray()

    def readline(self, *args):
        data = self.inner.readline(*args)
        self.seen += data
        return data

    def read(self, *args):
        data = self.inner.read(*args)
        self.seen += data
        return data

    def __getattr__(self, name):
        return getattr(self.inner, name)


def medium_errors(message, code):
    return {"errors": [{"message": message, "code": code}]}


class MediumHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MediumPeer/1"
    sys_version = ""

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.rfile = Tee(self.rfile)

    def handle_one_request(self):
        self.rfile.seen.clear()
        super().handle_one_request()

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def do_DELETE(self):
        self.serve()

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with lock:
            records.append({"listener": self.server.name,
                            "raw": base64.b64encode(bytes(self.rfile.seen)).decode()})
            scripted = script.pop(0) if script else None
        if scripted is not None:
            if scripted.get("echo"):
                head = bytes(self.rfile.seen)[: len(self.rfile.seen) - len(body)]
                scripted = dict(scripted, body=head.decode("latin-1"))
            self.reply_scripted(scripted)
        else:
            self.reply_api(body)

    def reply_scripted(self, s):
        time.sleep(s.get("stall", 0))
        payload = s.get("body", "").encode()
        self.send_response_only(s.get("status", 200))
        headers = s.get("headers", [])
        headers = list(headers.items()) if isinstance(headers, dict) else headers
        names = {name.lower() for name, _ in headers}
        for name, value in headers:
            self.send_header(name, value)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if s.get("stall_body"):
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            time.sleep(s["stall_body"])
            self.wfile.write(payload[len(payload) // 2:])
        else:
            self.wfile.write(payload)

    def reply_json(self, status, value):
        payload = json.dumps(value).encode()
        self.send_response_only(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def serve_image(self, path):
        ctype, data = images[path]
        status, headers = 200, []
        match = re.fullmatch(r"bytes=(\d+)-(\d+)", self.headers.get("Range") or "")
        if match:
            first, last = int(match.group(1)), min(int(match.group(2)), len(data) - 1)
            headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, len(data))))
            data = data[first:last + 1]
            status = 206
        self.send_response_only(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def reply_api(self, body):
        path = self.path.split("?", 1)[0]
        if self.command == "GET" and path in images:
            return self.serve_image(path)
        if self.headers.get("Authorization") != "Bearer " + args.token:
            return self.reply_json(401, medium_errors("Token was invalid.", 6003))
        if self.command == "GET" and path == "/v1/me":
            return self.reply_json(200, {"data": {
                "id": args.user_id, "username": "writer", "name": "A Writer",
                "url": "https://medium.com/@writer",
                "imageUrl": "https://cdn-images-1.medium.com/fit/c/400/400/writer.png"}})
        match = re.fullmatch(r"/v1/users/([^/]+)/posts", path)
        if self.command == "POST" and match:
            return self.create_post(match.group(1), body)
        if self.command == "POST" and path == "/v1/images":
            return self.upload_image(body)
        return self.reply_json(404, medium_errors("Not found.", 2001))

    def create_post(self, author_id, body):
        if author_id != args.user_id:
            return self.reply_json(403, medium_errors("You do not have permission to publish for this user.", 2005))
        if not (self.headers.get("Content-Type") or "").startswith("application/json"):
            return self.reply_json(400, medium_errors("Requests must be JSON.", 2004))
        try:
            post = json.loads(body)
        except ValueError:
            return self.reply_json(400, medium_errors("Invalid JSON.", 2004))
        for field in ("title", "contentFormat", "content"):
            if not isinstance(post.get(field), str):
                return self.reply_json(400, medium_errors("Missing field: " + field, 2004))
        if post["contentFormat"] not in ("html", "markdown"):
            return self.reply_json(400, medium_errors("Invalid contentFormat.", 2004))
        status = post.get("publishStatus", "public")
        if status not in ("public", "draft", "unlisted"):
            return self.reply_json(400, medium_errors("Invalid publishStatus.", 2004))
        slug = re.sub(r"[^a-z0-9]+", "-", post["title"].lower()).strip("-") or "post"
        self.reply_json(201, {"data": {
            "id": "e6f36a", "title": post["title"], "authorId": args.user_id,
            "tags": post.get("tags", []), "url": "https://medium.com/@writer/" + slug + "-e6f36a",
            "canonicalUrl": post.get("canonicalUrl", ""), "publishStatus": status,
            "publishedAt": 1442286338435, "license": "all-rights-reserved",
            "licenseUrl": "https://medium.com/policy/9db0094a1e0f"}})

    def upload_image(self, body):
        ctype = self.headers.get("Content-Type") or ""
        if not ctype.startswith("multipart/form-data"):
            return self.reply_json(400, medium_errors("Images must be sent as multipart/form-data.", 2004))
        message = email.parser.BytesParser().parsebytes(
            b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
        for part in message.get_payload() if message.is_multipart() else []:
            if part.get_param("name", header="content-disposition") != "image":
                continue
            if part.get_content_type() not in ("image/jpeg", "image/png", "image/gif", "image/tiff"):
                return self.reply_json(400, medium_errors("Unsupported image type.", 6025))
            data = part.get_payload(decode=True) or b""
            digest = hashlib.md5(data).hexdigest()
            path = "/images/1*" + digest + ".png"
            with lock:
                images[path] = (part.get_content_type(), data)
            return self.reply_json(201, {"data": {
                "url": "https://localhost:%d%s" % (https_port, path), "md5": digest}})
        return self.reply_json(400, medium_errors("No image part.", 6025))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, context=None):
        super().__init__(("127.0.0.1", 0), MediumHandler)
        self.name = name
        if context is not None:
            self.socket = context.wrap_socket(self.socket, server_side=True)

    def handle_error(self, request, client_address):
        pass  # clients that give up mid-reply are part of the tests


def control_loop():
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        with lock:
            if command == "script":
                script.extend(json.loads(rest))
                answer = {"ok": True}
            elif command == "requests":
                answer = list(records)
            elif command == "reset":
                records.clear()
                script.clear()
                answer = {"ok": True}
            else:
                answer = {"error": "unknown command " + command}
        print(json.dumps(answer), flush=True)
    os._exit(0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--user-id", default="5303d74c64f66366f00cb9b2a94f3251bf5")
    args = parser.parse_args()
    cert, key = make_certificate(args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    servers = [Server("http"), Server("https", context), Server("https2", context)]
    https_port = servers[1].server_address[1]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"http": servers[0].server_address[1], "https": servers[1].server_address[1],
                      "https2": servers[2].server_address[1], "ca": cert}), flush=True)
    control_loop()
