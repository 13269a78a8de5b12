#!/usr/bin/python3
"""A real HTTPS receiver of webhooks for the notification tests: it checks each POST's signature
(HMAC-SHA256 of "<timestamp>.<body>" with the secret given), the timestamp's age and whether it saw
the idempotency key before, answers 200 (401 for a bad signature or an old timestamp), and prints
every request on standard output as one JSON line. Ends when standard input closes."""

import argparse
import hashlib
import hmac
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

seen = set()
lock = threading.Lock()


def make_handler(secret):
    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            stamp = self.headers.get("X-Valcorin-Timestamp", "")
            signature = self.headers.get("X-Valcorin-Signature", "")
            key = self.headers.get("Idempotency-Key", "")
            expected = "sha256=" + hmac.new(secret, stamp.encode() + b"." + body, hashlib.sha256).hexdigest()
            verified = hmac.compare_digest(expected, signature)
            fresh = stamp.isdigit() and abs(time.time() - int(stamp)) <= 300
            with lock:
                duplicate = key in seen
                seen.add(key)
            print(json.dumps({"path": self.path, "key": key, "verified": verified, "fresh": fresh,
                              "duplicate": duplicate, "contentType": self.headers.get("Content-Type", ""),
                              "body": json.loads(body or b"null")}, ensure_ascii=False), flush=True)
            status = 200 if verified and fresh else 401
            self.send_response(status)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--secret", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.secret.encode()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"listening": server.server_address[1]}), flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
