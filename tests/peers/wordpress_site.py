#!/usr/bin/python3
"""A real WordPress on loopback, for tests only, from Debian's packages.

Everything lives in one throwaway folder: MariaDB runs as the current user with its own data
folder and socket (no TCP port), WordPress's own code is used in place from Debian's package
beside a configuration of ours, and PHP's built-in server answers on 127.0.0.1. Nothing is
written outside the folder, and the folder is removed when the peer ends. WordPress is told it
runs on a local machine, so that application passwords work over plain http, and it makes no
outside web requests.

The site is installed, and its users, application passwords and starting tags are made, by
wordpress_setup.php with WordPress's own functions.

Controlled over stdin, one command per line, each answered with one JSON line on stdout:
  requests      the requests the web server served since the last reset: ["GET /?rest_route=..."]
  reset         forget the served requests
  post <id>     the post as WordPress keeps it: {status, title, content, tags, featured_media}
  tags          every tag of the site: [{id, name}]
The first line printed is {"site", "users": {role: {username, password, name}}, "media": {id, url}} or
{"error": text} when the site could not be started. The peer exits when stdin closes.
"""

import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Unpacked into the checkout by scripts/setup (the package itself would bring a web server).
HERE = os.path.dirname(os.path.abspath(__file__))
WORDPRESS = os.path.normpath(os.path.join(HERE, "..", "..", ".cache", "wordpress", "usr", "share", "wordpress"))
SETUP = os.path.join(HERE, "wordpress_setup.php")


class Failure(Exception):
    pass


def run(argv, **kwargs):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if done.returncode != 0:
        raise Failure(" ".join(argv[:2]) + " failed: " + (done.stderr or done.stdout).strip()[-2000:])
    return done.stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise Failure(what + " did not come up within " + str(seconds) + " s")


class Site:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="sorvane-wordpress-")
        self.db_dir = os.path.join(self.root, "db")
        self.socket = os.path.join(self.root, "mysqld.sock")
        self.docroot = os.path.join(self.root, "site")
        self.content = os.path.join(self.root, "wp-content")
        self.server_log = os.path.join(self.root, "php-server.log")
        self.mariadb = None
        self.server = None
        self.log_offset = 0

    # MariaDB ------------------------------------------------------------------------------
    def start_database(self):
        user = pwd.getpwuid(os.getuid()).pw_name
        run(["mariadb-install-db", "--no-defaults", "--datadir=" + self.db_dir, "--user=" + user,
             "--auth-root-authentication-method=normal", "--skip-test-db", "--skip-name-resolve"])
        log = open(os.path.join(self.root, "mysqld.log"), "w")
        self.mariadb = subprocess.Popen(
            ["mariadbd", "--no-defaults", "--datadir=" + self.db_dir, "--socket=" + self.socket,
             "--skip-networking", "--pid-file=" + os.path.join(self.root, "mysqld.pid"), "--user=" + user,
             "--innodb-buffer-pool-size=32M", "--innodb-flush-log-at-trx-commit=0", "--skip-log-bin"],
            stdout=log, stderr=log, start_new_session=True)
        wait_for(lambda: self.mariadb.poll() is None and os.path.exists(self.socket)
                 and subprocess.run(["mariadb", "--no-defaults", "--socket=" + self.socket, "-uroot", "-e", "SELECT 1"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
                 "MariaDB")
        run(["mariadb", "--no-defaults", "--socket=" + self.socket, "-uroot", "-e",
             "CREATE DATABASE wordpress CHARACTER SET utf8mb4"])

    # WordPress ----------------------------------------------------------------------------
    def lay_out_site(self, port):
        os.makedirs(self.docroot)
        # The top-level files are copied, so that each finds our configuration beside it; the two
        # code folders are used in place, reached through ABSPATH.
        for name in os.listdir(WORDPRESS):
            source = os.path.join(WORDPRESS, name)
            if name in ("wp-admin", "wp-includes"):
                os.symlink(source, os.path.join(self.docroot, name))
            elif name.endswith(".php") and name != "wp-config.php":
                shutil.copyfile(source, os.path.join(self.docroot, name))
        for folder in ("plugins", "themes", "uploads"):
            os.makedirs(os.path.join(self.content, folder))
        # Served where WP_CONTENT_URL says, so that uploaded images can be fetched back.
        os.symlink(self.content, os.path.join(self.docroot, "wp-content"))
        site = "http://127.0.0.1:%d" % port
        salts = "".join("define('%s', '%s');\n" % (name, os.urandom(24).hex())
                        for name in ("AUTH_KEY", "SECURE_AUTH_KEY", "LOGGED_IN_KEY", "NONCE_KEY", "AUTH_SALT",
                                     "SECURE_AUTH_SALT", "LOGGED_IN_SALT", "NONCE_SALT"))
        config = f"""<?php
define('DB_NAME', 'wordpress');
define('DB_USER', 'root');
define('DB_PASSWORD', '');
define('DB_HOST', 'localhost:{self.socket}');
define('DB_CHARSET', 'utf8mb4');
define('DB_COLLATE', '');
{salts}$table_prefix = 'wp_';
define('WP_HOME', '{site}');
define('WP_SITEURL', '{site}');
define('WP_CONTENT_DIR', '{self.content}');
define('WP_CONTENT_URL', '{site}/wp-content');
define('WP_ENVIRONMENT_TYPE', 'local');
define('WP_HTTP_BLOCK_EXTERNAL', true);
define('DISABLE_WP_CRON', true);
define('AUTOMATIC_UPDATER_DISABLED', true);
define('WP_DEBUG', false);
if (!defined('ABSPATH')) define('ABSPATH', __DIR__ . '/');
require_once ABSPATH . 'wp-settings.php';
"""
        with open(os.path.join(self.docroot, "wp-config.php"), "w") as f:
            f.write(config)
        return site

    def wp(self, *args):
        return json.loads(run(["php", "-d", "display_errors=stderr", SETUP, self.docroot] + list(args)))

    def start_server(self, port):
        log = open(self.server_log, "w")
        self.server = subprocess.Popen(["php", "-S", "127.0.0.1:%d" % port, "-t", self.docroot],
                                    stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True,
                                    env=dict(os.environ, PHP_CLI_SERVER_WORKERS="1"))

        def answering():
            if self.server.poll() is not None:
                raise Failure("PHP's server ended: " + open(self.server_log).read()[-2000:])
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                    return True
            except OSError:
                return False

        wait_for(answering, "PHP's server")

    def start(self):
        self.start_database()
        port = free_port()
        site = self.lay_out_site(port)
        installed = self.wp("install")
        self.start_server(port)
        return {"site": site, "users": installed["users"], "media": installed["media"]}

    # Control ------------------------------------------------------------------------------
    def served_requests(self):
        with open(self.server_log, errors="replace") as f:
            f.seek(self.log_offset)
            text = f.read()
        out = []
        for line in text.splitlines():
            # "[date] 127.0.0.1:port [200]: GET /?rest_route=..."
            marker = line.find("]: ")
            if marker >= 0 and line[marker - 4:marker].strip("[").isdigit():
                out.append(line[marker + 3:])
        return out

    def reset(self):
        self.log_offset = os.path.getsize(self.server_log)

    def stop(self):
        for process in (self.server, self.mariadb):
            if process is None or process.poll() is not None:
                continue
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    site = Site()
    try:
        try:
            ready = site.start()
        except (Failure, OSError, ValueError) as e:
            print(json.dumps({"error": str(e)}), flush=True)
            return
        print(json.dumps(ready), flush=True)
        for line in sys.stdin:
            command, _, rest = line.strip().partition(" ")
            try:
                if command == "requests":
                    answer = site.served_requests()
                elif command == "reset":
                    site.reset()
                    answer = {"ok": True}
                elif command == "post":
                    answer = site.wp("post", rest)
                elif command == "tags":
                    answer = site.wp("tags")
                else:
                    answer = {"error": "unknown command " + command}
            except Failure as e:
                answer = {"error": str(e)}
            print(json.dumps(answer), flush=True)
    finally:
        site.stop()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
