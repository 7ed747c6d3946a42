#!/usr/bin/python3
# A loopback HTTPS server for tests. Arguments: certificate, key, root folder, request log.
# Prints "port N" once listening. GET serves files of the root (the query ignored); POST answers 200. The root's
# routes.json (read on every request) changes that per path (query included):
#   {"/path": {"status": 500, "statuses": [500, 200], "file": "name", "body": "text",
#              "truncate": 100, "delay": 2.5}}
# "statuses" is taken in order (the last one repeats). Every request is appended to the log as
# one JSON line {method, path, headers, body}.
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

cert, key, root, log_path = sys.argv[1:5]
lock = threading.Lock()
seen = {}


def route(path):
    try:
        with open(os.path.join(root, 'routes.json')) as f:
            return json.load(f).get(path, {})
    except FileNotFoundError:
        return {}


def status_of(path, r, default):
    with lock:
        n = seen.get(path, 0)
        seen[path] = n + 1
    if 'statuses' in r:
        return r['statuses'][min(n, len(r['statuses']) - 1)]
    return r.get('status', default)


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {'method': self.command, 'path': self.path, 'headers': dict(self.headers.items()), 'body': body}
        with lock, open(log_path, 'a') as log:
            log.write(json.dumps(entry) + '\n')

    def answer(self, status, content, truncate=None):
        self.send_response(status)
        self.send_header('Content-Length', str(len(content)))
        self.send_header('Content-Type', 'application/octet-stream')
        self.end_headers()
        self.wfile.write(content if truncate is None else content[:truncate])
        self.wfile.flush()
        if truncate is not None:
            self.close_connection = True

    def do_GET(self):
        self.record(None)
        r = route(self.path)
        time.sleep(r.get('delay', 0))
        name = r.get('file', urlsplit(self.path).path.lstrip('/'))
        content = r['body'].encode() if 'body' in r else None
        if content is None:
            try:
                with open(os.path.join(root, name), 'rb') as f:
                    content = f.read()
            except (FileNotFoundError, IsADirectoryError):
                self.answer(status_of(self.path, r, 404), b'not found')
                return
        self.answer(status_of(self.path, r, 200), content, r.get('truncate'))

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length).decode('utf-8', 'replace')
        r = route(self.path)
        time.sleep(r.get('delay', 0))
        status = status_of(self.path, r, 200)
        try:
            self.record(json.loads(body))
        except ValueError:
            self.record(body)
        self.answer(status, b'{}')


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


server = Server(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print('port', server.server_address[1], flush=True)
server.serve_forever()
