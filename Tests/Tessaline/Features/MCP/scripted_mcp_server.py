#!/usr/bin/env python3
"""A small MCP server over stdio for the client's tests.

It answers "initialize" and "tools/list" and plays one behaviour per tool
call, chosen by the tool's name, so each test can see how the client reads
what a real server might write.
"""
import json
import os
import sys
import time

out = sys.stdout.buffer


def write(data):
    out.write(data)
    out.flush()


def send(message):
    write(json.dumps(message, separators=(",", ":")).encode() + b"\n")


def result(request_id, value):
    send({"jsonrpc": "2.0", "id": request_id, "result": value})


def text(request_id, body):
    result(request_id, {"content": [{"type": "text", "text": body}]})


TOOLS = [
    {"name": "chatty", "description": "Talks before it answers.", "inputSchema": {"type": "object"}},
    {"name": "", "description": "no name"},
    {"description": "no name either"},
    {"name": "a"},
]


def call(request_id, name, arguments):
    if name == "chatty":
        send({"jsonrpc": "2.0", "method": "notifications/progress", "params": {}})
        send({"jsonrpc": "2.0", "id": 900, "method": "sampling/createMessage", "params": {}})
        send({"jsonrpc": "2.0", "id": str(request_id), "result": {"content": [{"type": "text", "text": "wrong"}]}})
        send({"jsonrpc": "2.0", "id": request_id + 1000, "result": {}})
        text(request_id, "right " + json.dumps(arguments, sort_keys=True))
    elif name == "garbage":
        write(b"this is not json\n")
        text(request_id, "late")
    elif name == "split":
        line = json.dumps({"jsonrpc": "2.0", "id": request_id,
                           "result": {"content": [{"type": "text", "text": "caf\u00e9 split"}]}},
                          ensure_ascii=False).encode() + b"\n"
        cut = line.index("\u00e9".encode()) + 1  # inside the two bytes of the accented letter
        write(line[:cut])
        time.sleep(0.2)
        write(line[cut:])
    elif name == "large":
        text(request_id, "x" * (200 * 1024))
    elif name == "five-mib":
        text(request_id, "y" * (5 * 1024 * 1024))
    elif name == "endless":
        block = b"z" * (1024 * 1024)
        while True:  # a line that never ends
            write(block)
    elif name == "silent":
        pass
    elif name == "error":
        send({"jsonrpc": "2.0", "id": request_id, "error": {"code": -32000, "message": "it broke"}})
    elif name == "plain":
        result(request_id, {"value": 3})
    elif name == "mixed":
        result(request_id, {"content": [{"type": "text", "text": "a"}, {"type": "image", "data": "AA==",
                                         "mimeType": "image/png"}, {"type": "text", "text": "b"}], "isError": True})
    elif name == "env":
        text(request_id, json.dumps(dict(os.environ)))
    elif name == "exit":
        sys.exit(0)
    else:
        send({"jsonrpc": "2.0", "id": request_id, "error": {"code": -32601, "message": "no such tool"}})


for raw in sys.stdin.buffer:
    if not raw.strip():
        continue
    message = json.loads(raw)
    method = message.get("method")
    request_id = message.get("id")
    if method == "initialize":
        result(request_id, {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                            "serverInfo": {"name": "scripted", "version": "1"}})
    elif method == "tools/list":
        result(request_id, {"tools": TOOLS})
    elif method == "tools/call":
        params = message.get("params", {})
        call(request_id, params.get("name"), params.get("arguments"))
    elif request_id is not None:
        send({"jsonrpc": "2.0", "id": request_id, "result": {}})
