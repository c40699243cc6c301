#!/usr/bin/env python3
"""Renders chat templates with python3-jinja2 the way the reference chat
renderer does, as an independent check of the C++ template interpreter.

    render_reference.py < cases.json

Input: a JSON list of {"template": text, "variables": {name: value}}.
Output: a JSON list with, per case, {"text": rendered} or
{"error": exception class name, "message": text, "raised": bool}, where
"raised" tells that the template itself called raise_exception().

The environment is the reference's: a sandbox that allows no changes,
trim_blocks and lstrip_blocks on, the loop-controls extension, the
"generation" tag, raise_exception() as a global and a tojson filter that
calls json.dumps with ensure_ascii off.
"""

import json
import sys

import jinja2
from jinja2 import nodes
from jinja2.ext import Extension
from jinja2.sandbox import ImmutableSandboxedEnvironment


class TemplateRaised(jinja2.exceptions.TemplateError):
    pass


class GenerationBlock(Extension):
    tags = {"generation"}

    def parse(self, parser):
        lineno = next(parser.stream).lineno
        body = parser.parse_statements(["name:endgeneration"], drop_needle=True)
        return nodes.Scope(body, lineno=lineno)


def raise_exception(message):
    raise TemplateRaised(message)


def tojson(x, ensure_ascii=False, indent=None, separators=None, sort_keys=False):
    return json.dumps(x, ensure_ascii=ensure_ascii, indent=indent, separators=separators, sort_keys=sort_keys)


def environment():
    env = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True,
                                        extensions=[GenerationBlock, "jinja2.ext.loopcontrols"])
    env.filters["tojson"] = tojson
    env.globals["raise_exception"] = raise_exception
    return env


def render(env, case):
    variables = {"tools": None, "documents": None, "add_generation_prompt": False}
    variables.update(case.get("variables", {}))
    try:
        return {"text": env.from_string(case["template"]).render(**variables)}
    except Exception as error:  # every failure is a result to compare
        return {"error": type(error).__name__, "message": str(error), "raised": isinstance(error, TemplateRaised)}


def main():
    env = environment()
    cases = json.load(sys.stdin)
    json.dump([render(env, case) for case in cases], sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
