#!/usr/bin/env python3
"""An anonymous read-only ftp origin on 127.0.0.1 serving the folder given
as argument; prints "PORT <n>" and serves until its standard input closes."""
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
import logging

logging.disable(logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_anonymous(sys.argv[1])
handler = FTPHandler
handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("PORT %d" % server.socket.getsockname()[1], flush=True)
sys.stdin.read()
server.close_all()
