#!/usr/bin/env python3
"""A PostgreSQL proxy on a Unix socket that cuts one connection around a checkout's COMMIT.

Usage: pg-fault-proxy.py LISTEN_FOLDER SERVER_FOLDER FAULT NTH [hold]

It listens on LISTEN_FOLDER/.s.PGSQL.5432 and passes every connection on to
the server's socket in SERVER_FOLDER, message by message. A checkout is a
transaction that takes an invoice number (a statement that updates
invoice_counter, or the prepared shop_take_number); the COMMIT of the NTH
checkout that any client sends (counting from 1, over all connections) gets
FAULT:

  before-commit       the messages before that COMMIT reach the server; then
                      both sides are cut, so the server never sees it;
  after-commit        the COMMIT reaches the server, whose answers are held
                      back until its answer to the COMMIT arrives; then both
                      sides are cut, so the client hears nothing of them;
  before-final-sync   the answers up to and including the COMMIT's reach the
                      client; then both sides are cut before the server says
                      it is ready again;
  stall-commit        the messages before that COMMIT reach the server; the
                      COMMIT and everything after it from that client are
                      dropped, and the server's side stays open even once the
                      client has gone, as across a network partition, until
                      the server itself ends it.

A FAULT of "any-" and one of the above counts every COMMIT instead, the
ledger's own look-ups and start-up included.

Every other connection and message passes unchanged; with "hold", every
connection after the fault is closed at once, as by a server out of reach (or,
after a stall-commit, kept open without an answer, as by one that is silent),
until the file LISTEN_FOLDER/open exists. The line "listening" on
standard output says that the socket is there; "cut" follows once the fault
has been made.
"""

import os
import socket
import struct
import sys
import threading

listen_folder, server_folder, fault, nth = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
every_commit = fault.startswith("any-")
fault = fault[len("any-"):] if every_commit else fault
hold = len(sys.argv) > 5 and sys.argv[5] == "hold"
state = {"commits": 0, "cut": False}
lock = threading.Lock()


def is_commit_parse(message):
    """A Parse message (type P) whose statement is COMMIT."""
    if message[:1] != b"P":
        return False
    body = message[5:]
    name_end = body.index(b"\0")
    query = body[name_end + 1:body.index(b"\0", name_end + 1)]
    return query.strip().upper() == b"COMMIT"


def takes_number(message):
    """A Parse of a statement that updates the counter, or a Bind of the prepared one."""
    if message[:1] == b"P":
        return b"UPDATE invoice_counter" in message
    if message[:1] == b"B":
        body = message[5:]
        portal_end = body.index(b"\0")
        name = body[portal_end + 1:body.index(b"\0", portal_end + 1)]
        return name == b"shop_take_number"
    return False


def take_messages(buffer, typed):
    """Splits whole messages off the front of buffer."""
    messages = []
    while True:
        header = 5 if typed else 4
        if len(buffer) < header:
            return messages, buffer
        length = struct.unpack("!I", buffer[header - 4:header])[0]
        total = length + (1 if typed else 0)
        if len(buffer) < total:
            return messages, buffer
        messages.append(bytes(buffer[:total]))
        buffer = buffer[total:]
        typed = True


class Connection:
    def __init__(self, client):
        self.client = client
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.connect(os.path.join(server_folder, ".s.PGSQL.5432"))
        self.faulted = None
        self.closed = False
        self.numbered = False

    def cut(self):
        with lock:
            if self.closed:
                return
            self.closed = True
        for side in (self.client, self.server):
            try:
                side.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            side.close()
        print("cut", flush=True)

    def from_client(self):
        buffer = b""
        started = False
        while not self.closed:
            try:
                data = self.client.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            messages, buffer = take_messages(buffer + data, started)
            started = started or bool(messages)
            out = b""
            for message in messages:
                if self.faulted == "stall-commit":
                    break
                self.numbered = self.numbered or takes_number(message)
                counted = self.numbered or every_commit
                if is_commit_parse(message) and counted and self.faulted is None:
                    self.numbered = False
                    with lock:
                        state["commits"] += 1
                        hit = state["commits"] == nth
                    if hit and fault == "before-commit":
                        self.server.sendall(out)
                        state["cut"] = True
                        self.cut()
                        return
                    if hit:
                        self.faulted = fault
                        state["cut"] = fault == "stall-commit" or state["cut"]
                        if fault == "stall-commit":
                            print("cut", flush=True)
                            break
                out += message
            try:
                self.server.sendall(out)
            except OSError:
                break
        if self.faulted == "stall-commit":
            self.client.close()
            return
        self.cut()

    def from_server(self):
        buffer = b""
        while not self.closed:
            try:
                data = self.server.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            messages, buffer = take_messages(buffer + data, True)
            if self.faulted == "stall-commit":
                try:
                    self.client.sendall(b"".join(messages))
                except OSError:
                    pass
                continue
            out = b""
            for message in messages:
                commit_done = message[:1] == b"C" and message[5:].startswith(b"COMMIT\0")
                if self.faulted == "after-commit":
                    if commit_done:
                        state["cut"] = True
                        self.cut()
                        return
                    continue
                out += message
                if self.faulted == "before-final-sync" and commit_done:
                    self.client.sendall(out)
                    state["cut"] = True
                    self.cut()
                    return
            try:
                self.client.sendall(out)
            except OSError:
                break
        self.cut()


def serve(client):
    if hold and state["cut"] and not os.path.exists(os.path.join(listen_folder, "open")):
        while fault == "stall-commit":
            try:
                if not client.recv(65536):
                    break
            except OSError:
                break
        client.close()
        return
    try:
        connection = Connection(client)
    except OSError:
        client.close()
        return
    threading.Thread(target=connection.from_server, daemon=True).start()
    connection.from_client()


def main():
    path = os.path.join(listen_folder, ".s.PGSQL.5432")
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(64)
    print("listening", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


main()
