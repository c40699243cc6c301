#!/usr/bin/env python3
"""Writes a small byte-level BPE tokenizer into a model folder and encodes
texts with it, independently of the C++ tokenizer, so that tests (and the
model generator) can compare token ids.

Command line:

    tokenizer_fixture.py write <dir> [--vocab-size N] [--split qwen2|llama3|gpt2]
                                     [--merges strings|pairs]
        Trains merges on the built-in English corpus until the tokenizer has
        N ids in all (default 512, at least 300): 256 byte tokens (id = byte
        value), the learned merges (the corpus gives about 520; beyond that
        the ids are filled with special "<|reserved_special_token_K|>"
        tokens), then the added tokens "<|endoftext|>", "<|im_start|>",
        "<|im_end|>" (special) and "<think>", "</think>" (not special), which
        are always the last five ids.
        Writes <dir>/tokenizer.json and <dir>/tokenizer_config.json (with the
        reasoning chat template from templates/reasoning-chat-template.jinja)
        and prints a JSON summary: {"vocab_size", "eos_token_id",
        "pad_token_id", "special_tokens": {text: id}}.
        --split picks the pre-tokenizer: "qwen2" (Split pattern with single
        digits, NFC normalizer; the default), "llama3" (Split pattern with
        digit runs of up to three, no normalizer, ignore_merges) or "gpt2"
        (the pattern inside the ByteLevel pre-tokenizer).
        --merges picks the merges form: "strings" ("a b") or "pairs"
        (["a", "b"]); the default is "pairs" for qwen2 and "strings" otherwise.

    tokenizer_fixture.py encode <dir> <json list of texts>
        Prints a JSON list with one list of token ids per text. Reads any
        tokenizer.json of the subset written here (byte-level BPE, Split and
        ByteLevel pre-tokenizers, NFC or no normalizer, added tokens).

    tokenizer_fixture.py decode <dir> <json list of id lists>
        Prints a JSON list of texts (special tokens included).

As a module: write_tokenizer(folder, vocab_size=512, split="qwen2",
merges_form=None) returns the summary; Encoder(folder).encode(text) and
.decode(ids) do the rest.

The encoder is deliberately simple (Python's re module with the Unicode
classes spelled out, merges applied by repeated search for the lowest rank),
so that it shares no code or approach with the C++ implementation.
"""

import json
import os
import re
import sys
import unicodedata
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE_FILE = os.path.join(HERE, "templates", "reasoning-chat-template.jinja")

SPLIT_PATTERNS = {
    "qwen2": r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+",
    "llama3": r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+",
}
# What the ByteLevel pre-tokenizer splits with when "use_regex" is true.
BYTE_LEVEL_PATTERN = r"'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"

ADDED_TOKENS = [
    ("<|endoftext|>", True),
    ("<|im_start|>", True),
    ("<|im_end|>", True),
    ("<think>", False),
    ("</think>", False),
]

CORPUS = """\
The harbour town wakes slowly in the winter. Before the first ferry leaves,
the baker on Quay Street has already sold forty loaves, and the fishermen are
mending their nets under the yellow lamps. Nobody hurries; the tide decides
when the boats go out, and the tide doesn't care about anyone's schedule.

I've lived here for 12 years, and I still can't tell which gull is which. My
neighbour says there are only three of them, and that they take turns. She's
probably joking, but I'm not entirely sure. We'll find out in the spring, when
they build their nests on the chimney again.

On Tuesdays the market opens at 7:30. You can buy apples, bread, cheese, eggs,
milk, rice and smoked fish; sometimes there is honey from the farm behind the
hill. Prices are written on small slates: 2.50 for a dozen eggs, 4.20 for a
loaf of rye, 15 for a jar of honey. The woman who sells honey always asks,
"Would you like to taste it first?" and everyone always says yes.

The library is open from Monday to Saturday. It has one big room for reading,
a small room for meetings, and a garden where children play after school. The
librarian keeps a list of every book that was returned late, but she has never
asked anybody to pay a fine. "A late book is still a read book," she says.

In the evening the wind turns and the harbour smells of salt and diesel. The
last ferry comes back at 21:45, and the captain rings the bell twice so that
the people waiting on the pier know it's him. Then the lamps go out, one by
one, and the town is quiet until the baker lights the oven again at four.

Questions people ask: What time is the meeting? Where is the station? Could
you send it to Ivor? Is the report ready? Please review it before 5 PM. Thank
you very much, and see you tomorrow!
"""


def bytes_to_unicode():
    """The byte-level alphabet: printable bytes stand for themselves, the
    others are moved to code points from 256 upwards, in byte order."""
    keep = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    table = {}
    extra = 0
    for b in range(256):
        if b in keep:
            table[b] = chr(b)
        else:
            table[b] = chr(256 + extra)
            extra += 1
    return table


BYTE_TO_CHAR = bytes_to_unicode()
CHAR_TO_BYTE = {c: b for b, c in BYTE_TO_CHAR.items()}

# --- Unicode classes for Python's re -----------------------------------------

_CLASS_CACHE = {}


def _ranges(predicate):
    out = []
    start = None
    for cp in range(0x110000 + 1):
        inside = cp <= 0x10FFFF and predicate(cp)
        if inside and start is None:
            start = cp
        elif not inside and start is not None:
            end = cp - 1
            out.append(re.escape(chr(start)) if start == end else "%s-%s" % (re.escape(chr(start)), re.escape(chr(end))))
            start = None
    return "".join(out)


def _class(name):
    if name not in _CLASS_CACHE:
        if name == "L":
            body = _ranges(lambda cp: unicodedata.category(chr(cp)).startswith("L"))
        elif name == "N":
            body = _ranges(lambda cp: unicodedata.category(chr(cp)).startswith("N"))
        else:  # the Unicode White_Space property, which \s means for ICU and Oniguruma
            body = r"\t\n\x0b\x0c\r \x85\xa0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000"
        _CLASS_CACHE[name] = body
    return _CLASS_CACHE[name]


def translate_pattern(pattern):
    """Spells out \\p{L}, \\p{N}, \\s and \\S so that Python's re matches what
    an ICU or Oniguruma pattern matches."""
    out = []
    in_class = False
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\" and i + 1 < len(pattern):
            nxt = pattern[i + 1]
            if nxt == "p" and pattern[i + 2:i + 3] == "{":
                close = pattern.index("}", i)
                name = pattern[i + 3:close]
                if name not in ("L", "N"):
                    raise ValueError("unsupported class \\p{%s}" % name)
                body = _class(name)
                out.append(body if in_class else "[" + body + "]")
                i = close + 1
                continue
            if nxt == "s":
                out.append(_class("s") if in_class else "[" + _class("s") + "]")
                i += 2
                continue
            if nxt == "S":
                if in_class:
                    raise ValueError("\\S inside a class is not supported")
                out.append("[^" + _class("s") + "]")
                i += 2
                continue
            out.append(pattern[i:i + 2])
            i += 2
            continue
        if c == "[" and not in_class:
            in_class = True
        elif c == "]" and in_class:
            in_class = False
        out.append(c)
        i += 1
    return re.compile("".join(out))


def split_isolated(regex, text):
    pieces = []
    last = 0
    for m in regex.finditer(text):
        if m.start() == m.end():
            continue
        if m.start() > last:
            pieces.append(text[last:m.start()])
        pieces.append(m.group(0))
        last = m.end()
    if last < len(text):
        pieces.append(text[last:])
    return pieces


def to_byte_level(text):
    return "".join(BYTE_TO_CHAR[b] for b in text.encode("utf-8"))


# --- Training -----------------------------------------------------------------

def train(split, target_merges):
    regex = translate_pattern(SPLIT_PATTERNS.get(split, BYTE_LEVEL_PATTERN))
    text = CORPUS
    if split == "qwen2":
        text = unicodedata.normalize("NFC", text)
    words = Counter(tuple(to_byte_level(piece)) for piece in split_isolated(regex, text))
    words = {w: n for w, n in words.items()}
    merges = []
    while len(merges) < target_merges:
        pairs = Counter()
        for word, count in words.items():
            for a, b in zip(word, word[1:]):
                pairs[(a, b)] += count
        if not pairs:
            break
        best = min(pairs.items(), key=lambda kv: (-kv[1], kv[0]))[0]
        merges.append(best)
        merged = {}
        for word, count in words.items():
            out = []
            i = 0
            while i < len(word):
                if i + 1 < len(word) and (word[i], word[i + 1]) == best:
                    out.append(word[i] + word[i + 1])
                    i += 2
                else:
                    out.append(word[i])
                    i += 1
            merged[tuple(out)] = merged.get(tuple(out), 0) + count
        words = merged
    return merges


def write_tokenizer(folder, vocab_size=512, split="qwen2", merges_form=None):
    if split not in ("qwen2", "llama3", "gpt2"):
        raise ValueError("unknown split style %r" % split)
    if vocab_size < 300:
        raise ValueError("the vocabulary needs at least 300 ids")
    merges_form = merges_form or ("pairs" if split == "qwen2" else "strings")
    vocab = {BYTE_TO_CHAR[b]: b for b in range(256)}
    target = vocab_size - 256 - len(ADDED_TOKENS)
    merges = []
    for a, b in train(split, target * 2):
        if len(vocab) - 256 >= target:
            break
        merges.append((a, b))
        if a + b not in vocab:
            vocab[a + b] = len(vocab)
    added = []
    special_ids = {}
    # A corpus this small runs out of merges; larger vocabularies are filled
    # with reserved special tokens, as published tokenizers reserve ids too.
    reserved = [("<|reserved_special_token_%d|>" % n, True) for n in range(target - (len(vocab) - 256))]
    for content, special in reserved + ADDED_TOKENS:
        token_id = len(vocab) + len(added)
        added.append({"id": token_id, "content": content, "single_word": False, "lstrip": False,
                      "rstrip": False, "normalized": False, "special": special})
        if not content.startswith("<|reserved_special_token_"):
            special_ids[content] = token_id
    byte_level = {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False,
                  "use_regex": split == "gpt2"}
    if split == "gpt2":
        pre_tokenizer = byte_level
    else:
        pre_tokenizer = {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": SPLIT_PATTERNS[split]}, "behavior": "Isolated", "invert": False},
            byte_level]}
    model = {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
             "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False,
             "ignore_merges": split == "llama3", "vocab": vocab,
             "merges": [[a, b] for a, b in merges] if merges_form == "pairs" else ["%s %s" % (a, b) for a, b in merges]}
    tokenizer = {"version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
                 "normalizer": {"type": "NFC"} if split == "qwen2" else None,
                 "pre_tokenizer": pre_tokenizer,
                 "post_processor": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False},
                 "decoder": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False},
                 "model": model}
    with open(TEMPLATE_FILE, encoding="utf-8") as f:
        template = f.read()
    config = {"add_bos_token": False, "add_prefix_space": False, "bos_token": None,
              "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>", "unk_token": None,
              "chat_template": template, "clean_up_tokenization_spaces": False,
              "model_max_length": 32768, "tokenizer_class": "PreTrainedTokenizerFast",
              "added_tokens_decoder": {str(t["id"]): {k: v for k, v in t.items() if k != "id"} for t in added}}
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False, indent=2)
    with open(os.path.join(folder, "tokenizer_config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False, indent=2)
    return {"vocab_size": len(vocab) + len(added), "eos_token_id": special_ids["<|im_end|>"],
            "pad_token_id": special_ids["<|endoftext|>"], "special_tokens": special_ids}


# --- Encoding -----------------------------------------------------------------

class Encoder:
    def __init__(self, folder):
        with open(os.path.join(folder, "tokenizer.json"), encoding="utf-8") as f:
            document = json.load(f)
        model = document["model"]
        if model.get("type") != "BPE":
            raise ValueError("only BPE models are supported")
        self.vocab = model["vocab"]
        self.ignore_merges = bool(model.get("ignore_merges"))
        self.ranks = {}
        for rank, merge in enumerate(model["merges"]):
            pair = tuple(merge.split(" ")) if isinstance(merge, str) else tuple(merge)
            self.ranks.setdefault(pair, rank)
        self.added = {t["content"]: t["id"] for t in document.get("added_tokens", [])}
        self.special_ids = {t["id"] for t in document.get("added_tokens", []) if t.get("special")}
        self.id_to_token = {i: t for t, i in self.vocab.items()}
        self.id_to_token.update({i: t for t, i in self.added.items()})
        normalizer = document.get("normalizer")
        self.nfc = normalizer is not None and normalizer.get("type") == "NFC"
        if normalizer is not None and not self.nfc:
            raise ValueError("unsupported normalizer")
        pre = document.get("pre_tokenizer")
        steps = pre["pretokenizers"] if pre and pre.get("type") == "Sequence" else [pre] if pre else []
        self.steps = []
        for step in steps:
            if step["type"] == "Split":
                if step.get("behavior") != "Isolated" or step.get("invert"):
                    raise ValueError("only isolated, non-inverted splits are supported")
                self.steps.append(("split", translate_pattern(step["pattern"]["Regex"])))
            elif step["type"] == "ByteLevel":
                self.steps.append(("bytes", step.get("add_prefix_space", False),
                                   translate_pattern(BYTE_LEVEL_PATTERN) if step.get("use_regex", True) else None))
            else:
                raise ValueError("unsupported pre-tokenizer %s" % step["type"])

    def _split_added(self, text):
        by_length = sorted(self.added, key=len, reverse=True)
        parts = []
        plain_start = 0
        i = 0
        while i < len(text):
            hit = next((t for t in by_length if text.startswith(t, i)), None)
            if hit is None:
                i += 1
                continue
            if i > plain_start:
                parts.append((False, text[plain_start:i]))
            parts.append((True, hit))
            i += len(hit)
            plain_start = i
        if plain_start < len(text):
            parts.append((False, text[plain_start:]))
        return parts

    def _bpe(self, word):
        if self.ignore_merges and word in self.vocab:
            return [self.vocab[word]]
        symbols = list(word)
        while len(symbols) > 1:
            ranked = [(self.ranks.get((a, b)), i) for i, (a, b) in enumerate(zip(symbols, symbols[1:]))]
            ranked = [(r, i) for r, i in ranked if r is not None]
            if not ranked:
                break
            best = min(ranked)[0]
            pair = None
            out = []
            i = 0
            while i < len(symbols):
                if i + 1 < len(symbols) and self.ranks.get((symbols[i], symbols[i + 1])) == best:
                    pair = symbols[i] + symbols[i + 1]
                    out.append(pair)
                    i += 2
                else:
                    out.append(symbols[i])
                    i += 1
            symbols = out
        return [self.vocab[s] for s in symbols]

    def encode(self, text):
        ids = []
        for is_added, part in self._split_added(text):
            if is_added:
                ids.append(self.added[part])
                continue
            if self.nfc:
                part = unicodedata.normalize("NFC", part)
            pieces = [part]
            for step in self.steps:
                if step[0] == "split":
                    pieces = [p for piece in pieces for p in split_isolated(step[1], piece)]
                else:
                    _, prefix, regex = step
                    if prefix:
                        pieces = [p if p.startswith(" ") else " " + p for p in pieces]
                    if regex is not None:
                        pieces = [p for piece in pieces for p in split_isolated(regex, piece)]
                    pieces = [to_byte_level(p) for p in pieces]
            for piece in pieces:
                ids.extend(self._bpe(piece))
        return ids

    def decode(self, ids):
        out = bytearray()
        for i in ids:
            token = self.id_to_token[i]
            if all(c in CHAR_TO_BYTE for c in token):
                out.extend(CHAR_TO_BYTE[c] for c in token)
            else:
                out.extend(token.encode("utf-8"))
        return out.decode("utf-8", errors="replace")


def main(argv):
    if len(argv) >= 2 and argv[0] == "write":
        args = {"--vocab-size": "512", "--split": "qwen2", "--merges": None}
        rest = argv[2:]
        while rest:
            if rest[0] not in args or len(rest) < 2:
                raise SystemExit("unknown option %s" % rest[0])
            args[rest[0]] = rest[1]
            rest = rest[2:]
        summary = write_tokenizer(argv[1], int(args["--vocab-size"]), args["--split"], args["--merges"])
        print(json.dumps(summary))
    elif len(argv) == 3 and argv[0] == "encode":
        encoder = Encoder(argv[1])
        print(json.dumps([encoder.encode(t) for t in json.loads(argv[2])]))
    elif len(argv) == 3 and argv[0] == "decode":
        encoder = Encoder(argv[1])
        print(json.dumps([encoder.decode(ids) for ids in json.loads(argv[2])], ensure_ascii=False))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
