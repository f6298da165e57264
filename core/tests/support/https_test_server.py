#!/usr/bin/env python3
"""A small HTTPS file server on 127.0.0.1 for the updater's tests.

Usage: https_test_server.py ROOT CERT KEY [PORT]. Serves the files of ROOT on PORT (by default one
the system chooses); prints the port on standard output, then serves until killed. With CERT and
KEY both "-" it serves plain HTTP (to show that redirects to http are refused, not followed). Two special paths:
  /truncated/NAME  announces the full length of NAME but sends only its first half, then closes;
  /chunked/NAME    sends NAME in chunks of 64 KiB without announcing its length;
  /stall/NAME      announces the length of NAME, sends its first byte, then nothing for 60 s;
  /redirect?to=URL answers 302 with Location URL.
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse

ROOT, CERT, KEY = sys.argv[1], sys.argv[2], sys.argv[3]
PORT = int(sys.argv[4]) if len(sys.argv) > 4 else 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlparse(self.path)
        if parsed.path == "/redirect":
            to = urllib.parse.parse_qs(parsed.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        truncated = parsed.path.startswith("/truncated/")
        chunked = parsed.path.startswith("/chunked/")
        stall = parsed.path.startswith("/stall/")
        special = truncated or chunked or stall
        name = parsed.path.lstrip("/").split("/", 1)[1] if special else parsed.path.lstrip("/")
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(data), 65536):
                piece = data[start : start + 65536]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if stall:
            self.wfile.write(data[:1])
            self.wfile.flush()
            time.sleep(60)
            return
        if truncated:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.wfile.write(data)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # clients that give up early (size caps, refused redirects) are expected


server = Server(("127.0.0.1", PORT), Handler)
if CERT != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
