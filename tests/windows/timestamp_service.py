"""A throwaway RFC 3161 time-stamping service for the installer check: answers
each POSTed time-stamp query with `openssl ts -reply`, signed by the TSA
certificate and key in the folder given. Prints its port, then serves on
127.0.0.1 until killed.

    timestamp_service.py <folder with tsa.cnf, tsa.pem, tsa.key, ca.pem>
"""
import http.server
import subprocess
import sys
import tempfile
from pathlib import Path

FOLDER = Path(sys.argv[1])


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            (Path(work) / "query").write_bytes(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", str(FOLDER / "tsa.cnf"),
                                   "-queryfile", str(Path(work) / "query"), "-out", str(Path(work) / "reply")],
                                  cwd=FOLDER, capture_output=True)
            if made.returncode != 0:
                self.send_error(500, made.stderr.decode(errors="replace")[:200])
                return
            reply = (Path(work) / "reply").read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
