# A loopback FTP server (pyftpdlib) over the folder given as the first argument, for the HTTP and
# FTP client's tests; every command but PASS is appended to the file named by the second. User
# "zv" may do everything, user "ro" may only list and read. Prints "ready <port>" once it
# listens; ends when its standard input closes.
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user("zv", "s3cret", sys.argv[1], perm="elradfmwMT")
authorizer.add_user("ro", "ro", sys.argv[1], perm="elr")


class RecordingHandler(FTPHandler):
    authorizer = authorizer
    auth_failed_timeout = 0.05

    def pre_process_command(self, line, cmd, arg):
        if cmd != "PASS":
            with open(sys.argv[2], "a") as log:
                log.write(line + "\n")
        return super().pre_process_command(line, cmd, arg)


handler = RecordingHandler
server = FTPServer(("127.0.0.1", 0), handler)
print("ready", server.socket.getsockname()[1], flush=True)


def watch_stdin():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=watch_stdin, daemon=True).start()
server.serve_forever()
