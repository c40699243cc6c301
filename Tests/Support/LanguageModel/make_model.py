#!/usr/bin/env python3
"""Writes tiny random Llama / Qwen model directories for the decoder's tests.

    make_model.py suite <dir>                 every test variant, each in <dir>/<variant>
    make_model.py write <dir> <variant>       one variant
    make_model.py bench <dir> <f32|q4> [<shape>] [--learned-tokenizer]
                                              a benchmark model, no reference: of about 50 million
                                              parameters, or of the shape named ("qwen3-0.6b"); its
                                              tokenizer has no merges (a token per byte), or with
                                              --learned-tokenizer the merges learned from English
                                              text as write_learned_tokenizer() learns them
    make_model.py greedy <dir> <json ids> <n> the greedy continuation of a prompt, read back from the
                                              directory's files: {"tokens": [...], "margins": [...]}
    make_model.py speed <dir> <json ids> <n>  how fast the float64 reference decodes n greedy tokens after
                                              the prompt (weights read first, not timed):
                                              {"tokens": n, "seconds": ..., "tokens_per_second": ...}

Each directory holds config.json, generation_config.json, the weights as
safetensors (sharded with an index in one variant) and a tokenizer. Next to
the weights, reference.json holds what an independent float64 forward pass
over the stored (dequantised) weights computes: the next-token logits after a
fixed prompt and the greedy continuation of that prompt. For quantised
weights it also holds the same with every quantised layer's input first
quantised to 8 bits the way the decoder's integer kernels do it
("quantized_logits", "quantized_greedy").
"""

import json
import os
import struct
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))

TINY = dict(hidden=64, intermediate=128, layers=2, heads=4, kv_heads=2, head_dim=16)
BENCH = dict(hidden=512, intermediate=2048, layers=12, heads=8, kv_heads=2, head_dim=64, vocab=8192)
BENCH_SHAPES = {
    "qwen3-0.6b": dict(hidden=1024, intermediate=3072, layers=28, heads=16, kv_heads=8, head_dim=128, vocab=151936),
}

# name: architecture, storage dtype, quantisation (bits, group size) or None,
# tied embeddings, sharded, extra config
VARIANTS = {
    "llama-f32": dict(arch="llama", dtype="f32", quant=None, tied=False, sharded=False, llama3_rope=True),
    "llama-f32-sharded": dict(arch="llama", dtype="f32", quant=None, tied=True, sharded=True),
    # An odd-length header leaves the data misaligned, as a file may.
    "qwen2-f16": dict(arch="qwen2", dtype="f16", quant=None, tied=True, sharded=False, unaligned=True),
    "qwen3-bf16": dict(arch="qwen3", dtype="bf16", quant=None, tied=True, sharded=False, head_dim=32),
    "llama-q4": dict(arch="llama", dtype="bf16", quant=(4, 64), tied=False, sharded=False),
    "qwen3-q8": dict(arch="qwen3", dtype="f16", quant=(8, 32), tied=True, sharded=False),
    "qwen2-q4-g32": dict(arch="qwen2", dtype="f32", quant=(4, 32), tied=False, sharded=False),
}

PROMPT_LENGTH = 40
GREEDY_TOKENS = 12


# ---------------------------------------------------------------- storage

def to_bf16_bits(values):
    bits = np.ascontiguousarray(values, dtype=np.float32).view(np.uint32).astype(np.uint64)
    rounded = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16
    return rounded.astype(np.uint16)


def from_bf16_bits(bits):
    return (bits.astype(np.uint32) << 16).view(np.float32)


def stored(values, dtype):
    """The values as the file stores them: (bytes, safetensors dtype, values read back as float64)."""
    if dtype == "f32":
        data = np.ascontiguousarray(values, dtype=np.float32)
        return data.tobytes(), "F32", data.astype(np.float64)
    if dtype == "f16":
        data = np.ascontiguousarray(values, dtype=np.float16)
        return data.tobytes(), "F16", data.astype(np.float64)
    bits = to_bf16_bits(values)
    return bits.tobytes(), "BF16", from_bf16_bits(bits).astype(np.float64)


def write_safetensors(path, tensors, metadata=None, aligned=True):
    """tensors: name -> (bytes, dtype, shape)."""
    header = {}
    if metadata:
        header["__metadata__"] = metadata
    offset = 0
    for name, (data, dtype, shape) in tensors.items():
        header[name] = {"dtype": dtype, "shape": list(shape), "data_offsets": [offset, offset + len(data)]}
        offset += len(data)
    text = json.dumps(header, separators=(",", ":")).encode()
    if aligned:
        text += b" " * (-(8 + len(text)) % 8)
    elif len(text) % 2 == 0:
        text += b" "
    with open(path, "wb") as out:
        out.write(struct.pack("<Q", len(text)))
        out.write(text)
        for data, _, _ in tensors.values():
            out.write(data)


def quantize(weight, bits, group, scale_dtype):
    """Group-wise affine quantisation: (files' tensors, dequantised float64 matrix)."""
    rows, cols = weight.shape
    levels = (1 << bits) - 1
    grouped = weight.reshape(rows, cols // group, group).astype(np.float64)
    low = grouped.min(axis=2)
    high = grouped.max(axis=2)
    scale = np.maximum((high - low) / levels, 1e-6)
    scale_bytes, scale_type, scale_back = stored(scale, scale_dtype)
    bias_bytes, bias_type, bias_back = stored(low, scale_dtype)
    q = np.clip(np.round((grouped - bias_back[:, :, None]) / scale_back[:, :, None]), 0, levels).astype(np.uint32)
    per_word = 32 // bits
    q_words = q.reshape(rows, cols // per_word, per_word)
    packed = np.zeros((rows, cols // per_word), dtype=np.uint32)
    for k in range(per_word):
        packed |= q_words[:, :, k] << np.uint32(bits * k)
    dequantised = (scale_back[:, :, None] * q + bias_back[:, :, None]).reshape(rows, cols)
    tensors = {
        "weight": (packed.astype("<u4").tobytes(), "U32", (rows, cols // per_word)),
        "scales": (scale_bytes, scale_type, scale.shape),
        "biases": (bias_bytes, bias_type, low.shape),
    }
    return tensors, dequantised


# ---------------------------------------------------------------- tokenizer

def byte_symbols():
    """The printable stand-in for each byte that byte-level BPE vocabularies use."""
    keep = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    symbols = {}
    extra = 0
    for b in range(256):
        if b in keep:
            symbols[b] = chr(b)
        else:
            symbols[b] = chr(256 + extra)
            extra += 1
    return symbols


CHAT_TEMPLATE = (
    "{% for message in messages %}{{ '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>\\n' }}"
    "{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}"
)


def write_minimal_tokenizer(directory):
    symbols = byte_symbols()
    vocab = {symbols[b]: b for b in range(256)}
    specials = ["<|endoftext|>", "<|im_start|>", "<|im_end|>"]
    added = [dict(id=256 + i, content=s, single_word=False, lstrip=False, rstrip=False, normalized=False, special=True)
             for i, s in enumerate(specials)]
    tokenizer = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added, "normalizer": None,
        "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
        "post_processor": None,
        "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False, "vocab": vocab, "merges": []},
    }
    config = {
        "chat_template": CHAT_TEMPLATE, "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>", "bos_token": None,
        "added_tokens_decoder": {str(a["id"]): {k: v for k, v in a.items() if k != "id"} for a in added},
    }
    with open(os.path.join(directory, "tokenizer.json"), "w") as out:
        json.dump(tokenizer, out, ensure_ascii=False)
    with open(os.path.join(directory, "tokenizer_config.json"), "w") as out:
        json.dump(config, out, ensure_ascii=False)


# The benchmark models' tokenizer learns its merges from ordinary English prose
# that Debian systems carry (and that is not the clean-up worker's own
# prompt): the licence texts of base-files and the manuals in Info of the
# essential coreutils, diffutils, findutils, grep, gzip and sed, each read in
# sorted order so that the merges, and the ids, are the same on every machine
# with them (a manual that is missing is left out).
LICENCE_FOLDER = "/usr/share/common-licenses"
INFO_FOLDER = "/usr/share/info"
INFO_MANUALS = ("coreutils", "diffutils", "find", "grep", "gzip", "sed")
LEARNED_MERGES = 20000


def english_corpus():
    """The licence texts (each once: the aliases are symbolic links) and the manuals, joined."""
    import gzip
    paths = [os.path.join(LICENCE_FOLDER, n) for n in sorted(os.listdir(LICENCE_FOLDER))]
    paths = [p for p in paths if os.path.isfile(p) and not os.path.islink(p)]
    if os.path.isdir(INFO_FOLDER):
        paths += [os.path.join(INFO_FOLDER, n) for n in sorted(os.listdir(INFO_FOLDER))
                  if n.endswith(".gz") and n.split(".")[0].split("-")[0] in INFO_MANUALS and "maint" not in n]
    texts = []
    for path in paths:
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rt", encoding="utf-8", errors="replace") as f:
            texts.append(f.read())
    return "\n".join(texts)


def learn_merges(words, wanted):
    """Byte-level BPE on {symbols tuple: count}: at most `wanted` merges, each the
    most frequent adjacent pair (ties: the smallest pair), as a list of pairs.
    Pair counts are kept up to date word by word, and a heap with stale entries
    skipped picks the next pair, so a merge costs only the words that hold it."""
    import heapq
    from collections import defaultdict
    symbols = [list(w) for w in words]
    counts = list(words.values())
    pairs = defaultdict(int)
    where = defaultdict(set)
    for index, (word, count) in enumerate(zip(symbols, counts)):
        for pair in zip(word, word[1:]):
            pairs[pair] += count
            where[pair].add(index)
    heap = [(-n, pair) for pair, n in pairs.items()]
    heapq.heapify(heap)
    merges = []
    while heap and len(merges) < wanted:
        negative, best = heapq.heappop(heap)
        if pairs.get(best, 0) != -negative or negative == 0:
            continue
        merges.append(best)
        joined = best[0] + best[1]
        changed = set()
        for index in sorted(where.pop(best)):
            word, count = symbols[index], counts[index]
            if len(word) < 2:
                continue
            merged, i = [], 0
            while i < len(word):
                if i + 1 < len(word) and word[i] == best[0] and word[i + 1] == best[1]:
                    merged.append(joined)
                    i += 2
                else:
                    merged.append(word[i])
                    i += 1
            if len(merged) == len(word):
                continue
            for pair in zip(word, word[1:]):
                pairs[pair] -= count
                changed.add(pair)
            for pair in zip(merged, merged[1:]):
                pairs[pair] += count
                where[pair].add(index)
                changed.add(pair)
            symbols[index] = merged
        pairs.pop(best, None)
        changed.discard(best)
        for pair in changed:
            if pairs[pair] > 0:
                heapq.heappush(heap, (-pairs[pair], pair))
            else:
                pairs.pop(pair, None)
    return merges


def write_learned_tokenizer(directory, vocab_size, wanted=LEARNED_MERGES):
    """A byte-level BPE tokenizer as Qwen's (NFC, the Qwen split pattern, then
    bytes to printable stand-ins) with merges learned from english_corpus():
    ids 0-255 the bytes, 256-258 the special tokens (as write_minimal_tokenizer
    has them), then one id per merge's new token up to vocab_size. Returns the
    number of merges."""
    import unicodedata
    sys.path.insert(0, HERE)
    import tokenizer_fixture as fixture
    symbols = byte_symbols()
    pattern = fixture.SPLIT_PATTERNS["qwen2"]
    split = fixture.translate_pattern(pattern)
    text = unicodedata.normalize("NFC", english_corpus())
    words = {}
    for piece in fixture.split_isolated(split, text):
        word = tuple(symbols[b] for b in piece.encode("utf-8"))
        words[word] = words.get(word, 0) + 1
    specials = ["<|endoftext|>", "<|im_start|>", "<|im_end|>"]
    vocab = {symbols[b]: b for b in range(256)}
    merges = []
    next_id = 256 + len(specials)
    for a, b in learn_merges(words, wanted):
        if a + b not in vocab:
            if next_id >= vocab_size:
                break
            vocab[a + b] = next_id
            next_id += 1
        merges.append([a, b])
    added = [dict(id=256 + i, content=s, single_word=False, lstrip=False, rstrip=False, normalized=False, special=True)
             for i, s in enumerate(specials)]
    byte_level = {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False}
    tokenizer = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added, "normalizer": {"type": "NFC"},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated", "invert": False}, byte_level]},
        "post_processor": byte_level, "decoder": byte_level,
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False, "ignore_merges": False,
                  "vocab": vocab, "merges": merges},
    }
    config = {
        "chat_template": CHAT_TEMPLATE, "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>", "bos_token": None,
        "added_tokens_decoder": {str(a["id"]): {k: v for k, v in a.items() if k != "id"} for a in added},
    }
    with open(os.path.join(directory, "tokenizer.json"), "w") as out:
        json.dump(tokenizer, out, ensure_ascii=False)
    with open(os.path.join(directory, "tokenizer_config.json"), "w") as out:
        json.dump(config, out, ensure_ascii=False)
    return len(merges)


def write_tokenizer(directory):
    """Uses the tokenizer fixture when the project has one; returns (vocabulary size, end-of-sequence ids)."""
    fixture = os.path.join(HERE, "tokenizer_fixture.py")
    if os.path.exists(fixture):
        subprocess.run([sys.executable, fixture, "write", directory], check=True)
    else:
        write_minimal_tokenizer(directory)
    with open(os.path.join(directory, "tokenizer.json")) as f:
        tokenizer = json.load(f)
    ids = dict(tokenizer.get("model", {}).get("vocab", {}))
    for added in tokenizer.get("added_tokens", []):
        ids[added["content"]] = added["id"]
    size = max(ids.values()) + 1
    eos = [ids[name] for name in ("<|im_end|>", "<|endoftext|>", "<|eot_id|>", "</s>") if name in ids]
    if not eos:
        eos = [size - 1]
    return size, eos


# ---------------------------------------------------------------- model

def head_size(config):
    return config.get("head_dim", config["hidden_size"] // config["num_attention_heads"])


def inverse_frequencies(config):
    dim = head_size(config)
    inv = 1.0 / (config["rope_theta"] ** (np.arange(0, dim, 2, dtype=np.float64) / dim))
    scaling = config.get("rope_scaling")
    if scaling:
        old = scaling["original_max_position_embeddings"]
        low, high, factor = scaling["low_freq_factor"], scaling["high_freq_factor"], scaling["factor"]
        wavelength = 2 * np.pi / inv
        smooth = (old / wavelength - low) / (high - low)
        blended = (1 - smooth) * inv / factor + smooth * inv
        inv = np.where(wavelength < old / high, inv, np.where(wavelength > old / low, inv / factor, blended))
    return inv


def rms(x, weight, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * weight


ACTIVATION_BLOCK = 32


def quantize_activations(x):
    """x as the integer kernels see it: per block of 32 values along the last
    axis, in float32, scale = max|x| / 127 and q = round-half-even(x * (127 / max|x|))."""
    shape = x.shape
    blocks = np.asarray(x, dtype=np.float32).reshape(shape[:-1] + (shape[-1] // ACTIVATION_BLOCK, ACTIVATION_BLOCK))
    largest = np.max(np.abs(blocks), axis=-1, keepdims=True)
    safe = np.where(largest > 0, largest, np.float32(1))
    inverse = np.float32(127) / safe
    q = np.clip(np.rint(blocks * inverse), -127, 127)
    scale = np.where(largest > 0, largest / np.float32(127), np.float32(0))
    return (q.astype(np.float64) * scale.astype(np.float64)).reshape(shape)


def integer_layout_applies(config, cols):
    quant = config.get("quantization")
    return bool(quant) and quant["bits"] in (4, 8) and quant["group_size"] % ACTIVATION_BLOCK == 0 \
        and cols % ACTIVATION_BLOCK == 0


def reference_logits(config, w, tokens, quantized_inputs=False):
    """Float64 forward pass over the whole sequence at once; logits of every position.
    With quantized_inputs, the input of every quantised layer is first
    quantised as the integer kernels quantise it."""
    eps = config["rms_norm_eps"]

    def linear(h, name):
        if quantized_inputs and integer_layout_applies(config, h.shape[-1]):
            h = quantize_activations(h)
        return h @ w[name].T

    heads, kv_heads, dim = config["num_attention_heads"], config["num_key_value_heads"], head_size(config)
    count = len(tokens)
    x = w["model.embed_tokens"][np.array(tokens)]
    angles = np.arange(count, dtype=np.float64)[:, None] * inverse_frequencies(config)[None, :]
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]

    def rotate(t):
        first, second = t[..., : dim // 2], t[..., dim // 2:]
        return np.concatenate([first * cos - second * sin, second * cos + first * sin], axis=-1)

    causal = np.triu(np.ones((count, count), dtype=bool), k=1)
    for layer in range(config["num_hidden_layers"]):
        p = f"model.layers.{layer}."
        h = rms(x, w[p + "input_layernorm.weight"], eps)
        q = linear(h, p + "self_attn.q_proj")
        k = linear(h, p + "self_attn.k_proj")
        v = linear(h, p + "self_attn.v_proj")
        if p + "self_attn.q_proj.bias" in w:
            q = q + w[p + "self_attn.q_proj.bias"]
            k = k + w[p + "self_attn.k_proj.bias"]
            v = v + w[p + "self_attn.v_proj.bias"]
        q = q.reshape(count, heads, dim)
        k = k.reshape(count, kv_heads, dim)
        v = v.reshape(count, kv_heads, dim)
        if p + "self_attn.q_norm.weight" in w:
            q = rms(q, w[p + "self_attn.q_norm.weight"], eps)
            k = rms(k, w[p + "self_attn.k_norm.weight"], eps)
        q, k = rotate(q), rotate(k)
        k = np.repeat(k, heads // kv_heads, axis=1)
        v = np.repeat(v, heads // kv_heads, axis=1)
        scores = np.einsum("qhd,khd->hqk", q, k) / np.sqrt(dim)
        scores[:, causal] = -np.inf
        scores = np.exp(scores - scores.max(axis=-1, keepdims=True))
        scores /= scores.sum(axis=-1, keepdims=True)
        attended = np.einsum("hqk,khd->qhd", scores, v).reshape(count, heads * dim)
        x = x + linear(attended, p + "self_attn.o_proj")
        h = rms(x, w[p + "post_attention_layernorm.weight"], eps)
        gate = linear(h, p + "mlp.gate_proj")
        x = x + linear(gate / (1 + np.exp(-gate)) * linear(h, p + "mlp.up_proj"), p + "mlp.down_proj")
    x = rms(x, w["model.norm.weight"], eps)
    return linear(x, "model.embed_tokens" if config["tie_word_embeddings"] else "lm_head")


def greedy(config, w, prompt, steps, eos, quantized_inputs=False):
    tokens = list(prompt)
    produced = []
    for _ in range(steps):
        token = int(np.argmax(reference_logits(config, w, tokens, quantized_inputs)[-1]))
        if token in eos:
            break
        produced.append(token)
        tokens.append(token)
    return produced


def build(directory, variant, dims, vocab, eos, seed, reference):
    rng = np.random.default_rng(seed)
    arch, dtype, quant, tied = variant["arch"], variant["dtype"], variant["quant"], variant["tied"]
    hidden, inter = dims["hidden"], dims["intermediate"]
    heads, kv_heads = dims["heads"], dims["kv_heads"]
    head_dim = variant.get("head_dim", dims["head_dim"])
    config = {
        "model_type": arch, "architectures": [{"llama": "LlamaForCausalLM", "qwen2": "Qwen2ForCausalLM",
                                               "qwen3": "Qwen3ForCausalLM"}[arch]],
        "hidden_size": hidden, "intermediate_size": inter, "num_hidden_layers": dims["layers"],
        "num_attention_heads": heads, "num_key_value_heads": kv_heads,
        "rms_norm_eps": 1e-5 if arch == "llama" else 1e-6, "rope_theta": 500000.0 if arch == "llama" else 1000000.0,
        "max_position_embeddings": 4096, "tie_word_embeddings": tied, "vocab_size": vocab,
        "eos_token_id": eos[0] if arch != "llama" else eos[:1] + [],
        "torch_dtype": {"f32": "float32", "f16": "float16", "bf16": "bfloat16"}[dtype],
    }
    if arch != "llama":
        config["head_dim"] = head_dim  # Llama's is derived from the hidden size
    if variant.get("llama3_rope"):
        # Short original context, so the scaling changes the frequencies a test prompt meets.
        config["rope_scaling"] = {"rope_type": "llama3", "factor": 8.0, "low_freq_factor": 1.0,
                                  "high_freq_factor": 4.0, "original_max_position_embeddings": 64}
    if quant:
        config["quantization"] = {"group_size": quant[1], "bits": quant[0]}
    generation = {"eos_token_id": eos, "do_sample": True, "temperature": 0.7, "top_p": 0.8}

    tensors = {}   # file name -> (bytes, dtype, shape)
    values = {}    # what the reference computes with (float64)

    def add_linear(name, rows, cols, scale=None):
        std = scale if scale is not None else 1.0 / np.sqrt(cols)
        matrix = rng.standard_normal((rows, cols)) * std
        if quant:
            parts, dequantised = quantize(matrix, quant[0], quant[1], dtype)
            for suffix, tensor in parts.items():
                tensors[f"{name}.{suffix}"] = tensor
            if reference:
                values[name] = dequantised
        else:
            data, kind, back = stored(matrix, dtype)
            tensors[f"{name}.weight"] = (data, kind, (rows, cols))
            if reference:
                values[name] = back

    def add_vector(name, size, centre, spread):
        data, kind, back = stored(centre + spread * rng.standard_normal(size), dtype)
        tensors[name] = (data, kind, (size,))
        values[name] = back

    add_linear("model.embed_tokens", vocab, hidden, scale=0.6)
    for layer in range(dims["layers"]):
        p = f"model.layers.{layer}."
        add_vector(p + "input_layernorm.weight", hidden, 1.0, 0.1)
        add_linear(p + "self_attn.q_proj", heads * head_dim, hidden)
        add_linear(p + "self_attn.k_proj", kv_heads * head_dim, hidden)
        add_linear(p + "self_attn.v_proj", kv_heads * head_dim, hidden)
        add_linear(p + "self_attn.o_proj", hidden, heads * head_dim)
        if arch == "qwen2":
            add_vector(p + "self_attn.q_proj.bias", heads * head_dim, 0.0, 0.2)
            add_vector(p + "self_attn.k_proj.bias", kv_heads * head_dim, 0.0, 0.2)
            add_vector(p + "self_attn.v_proj.bias", kv_heads * head_dim, 0.0, 0.2)
        if arch == "qwen3":
            add_vector(p + "self_attn.q_norm.weight", head_dim, 1.0, 0.2)
            add_vector(p + "self_attn.k_norm.weight", head_dim, 1.0, 0.2)
        add_vector(p + "post_attention_layernorm.weight", hidden, 1.0, 0.1)
        add_linear(p + "mlp.gate_proj", inter, hidden)
        add_linear(p + "mlp.up_proj", inter, hidden)
        add_linear(p + "mlp.down_proj", hidden, inter)
    add_vector("model.norm.weight", hidden, 1.0, 0.1)
    if not tied:
        add_linear("lm_head", vocab, hidden, scale=0.6)

    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "config.json"), "w") as out:
        json.dump(config, out, indent=2)
    with open(os.path.join(directory, "generation_config.json"), "w") as out:
        json.dump(generation, out, indent=2)
    metadata = {"format": "mlx" if quant else "pt"}
    if variant["sharded"]:
        names = list(tensors)
        halves = [names[: len(names) // 2], names[len(names) // 2:]]
        weight_map = {}
        for i, part in enumerate(halves):
            file_name = f"model-{i + 1:05d}-of-00002.safetensors"
            write_safetensors(os.path.join(directory, file_name), {n: tensors[n] for n in part}, metadata)
            weight_map.update({n: file_name for n in part})
        index = {"metadata": {"total_size": sum(len(t[0]) for t in tensors.values())}, "weight_map": weight_map}
        with open(os.path.join(directory, "model.safetensors.index.json"), "w") as out:
            json.dump(index, out, indent=2)
    else:
        write_safetensors(os.path.join(directory, "model.safetensors"), tensors, metadata,
                          aligned=not variant.get("unaligned"))

    if reference:
        prompt = [int(t) for t in rng.integers(0, vocab, PROMPT_LENGTH)]
        logits = reference_logits(config, values, prompt)
        continuation = greedy(config, values, prompt, GREEDY_TOKENS, set(eos))
        top = np.sort(logits[-1])[::-1]
        result = {
            "prompt": prompt,
            "logits": [float(v) for v in logits[-1]],
            "greedy": continuation,
            "eos": eos,
            "prefix_length": 25,
            "margin": float(top[0] - top[1]),
        }
        if quant:
            logits = reference_logits(config, values, prompt, quantized_inputs=True)
            result["quantized_logits"] = [float(v) for v in logits[-1]]
            result["quantized_greedy"] = greedy(config, values, prompt, GREEDY_TOKENS, set(eos), quantized_inputs=True)
        with open(os.path.join(directory, "reference.json"), "w") as out:
            json.dump(result, out)


# ---------------------------------------------------------------- reading back

LINEAR = ("embed_tokens", "q_proj", "k_proj", "v_proj", "o_proj", "gate_proj", "up_proj", "down_proj", "lm_head")


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (length,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + length])
    header.pop("__metadata__", None)
    base = 8 + length
    kinds = {"F32": np.float32, "F16": np.float16, "U32": np.uint32}
    tensors = {}
    for name, entry in header.items():
        start, end = entry["data_offsets"]
        raw = data[base + start:base + end]
        if entry["dtype"] == "BF16":
            values = from_bf16_bits(np.frombuffer(raw, dtype="<u2"))
        else:
            values = np.frombuffer(raw, dtype=np.dtype(kinds[entry["dtype"]]).newbyteorder("<"))
        tensors[name] = values.reshape(entry["shape"])
    return tensors


def read_weights(directory, config):
    """The float64 weights a directory stores, dequantised, named as build() names them."""
    index = os.path.join(directory, "model.safetensors.index.json")
    if os.path.exists(index):
        with open(index) as f:
            files = sorted(set(json.load(f)["weight_map"].values()))
    else:
        files = ["model.safetensors"]
    tensors = {}
    for name in files:
        tensors.update(read_safetensors(os.path.join(directory, name)))
    quant = config.get("quantization")
    values = {}
    for name, tensor in tensors.items():
        if name.endswith(".scales") or name.endswith(".biases"):
            continue
        stem = name[: -len(".weight")] if name.endswith(".weight") else None
        if stem is None or not stem.endswith(LINEAR):
            values[name] = tensor.astype(np.float64)
            continue
        if tensor.dtype != np.uint32:
            values[stem] = tensor.astype(np.float64)
            continue
        bits, group = quant["bits"], quant["group_size"]
        per_word = 32 // bits
        q = np.stack([(tensor >> np.uint32(bits * k)) & np.uint32((1 << bits) - 1) for k in range(per_word)], axis=-1)
        q = q.reshape(tensor.shape[0], -1).astype(np.float64)
        scales = tensors[stem + ".scales"].astype(np.float64)
        biases = tensors[stem + ".biases"].astype(np.float64)
        rows, cols = q.shape
        grouped = q.reshape(rows, cols // group, group)
        values[stem] = (grouped * scales[:, :, None] + biases[:, :, None]).reshape(rows, cols)
    return values


def greedy_from_files(directory, prompt, steps):
    with open(os.path.join(directory, "config.json")) as f:
        config = json.load(f)
    with open(os.path.join(directory, "generation_config.json")) as f:
        eos = set(json.load(f).get("eos_token_id", []))
    w = read_weights(directory, config)
    tokens, produced, margins = list(prompt), [], []
    for _ in range(steps):
        logits = reference_logits(config, w, tokens)[-1]
        top = np.sort(logits)[::-1]
        token = int(np.argmax(logits))
        if token in eos:
            break
        produced.append(token)
        margins.append(float(top[0] - top[1]))
        tokens.append(token)
    return {"tokens": produced, "margins": margins}


def decode_speed(directory, prompt, steps):
    """The reference runner's decode rate: each step is a whole forward pass, as the reference makes it."""
    import time
    with open(os.path.join(directory, "config.json")) as f:
        config = json.load(f)
    w = read_weights(directory, config)
    tokens = list(prompt)
    start = time.perf_counter()
    for _ in range(steps):
        tokens.append(int(np.argmax(reference_logits(config, w, tokens)[-1])))
    seconds = time.perf_counter() - start
    return {"tokens": steps, "seconds": seconds, "tokens_per_second": steps / seconds}


def write_variant(directory, name, seed):
    os.makedirs(directory, exist_ok=True)
    vocab, eos = write_tokenizer(directory)
    vocab = -(-vocab // 16) * 16
    build(directory, VARIANTS[name], TINY, vocab, eos, seed, reference=True)


def bench_options(rest):
    """(shape or None, learned tokenizer) from what follows "bench <dir> <format>", or None."""
    learned = "--learned-tokenizer" in rest
    rest = [a for a in rest if a != "--learned-tokenizer"]
    if len(rest) > 1 or (rest and rest[0] not in BENCH_SHAPES):
        return None
    return (rest[0] if rest else None), learned


def main(argv):
    if len(argv) >= 2 and argv[0] == "suite":
        for seed, name in enumerate(VARIANTS):
            write_variant(os.path.join(argv[1], name), name, 1000 + seed)
    elif len(argv) >= 3 and argv[0] == "write" and argv[2] in VARIANTS:
        write_variant(argv[1], argv[2], 7)
    elif len(argv) >= 3 and argv[0] == "bench" and argv[2] in ("f32", "q4") and bench_options(argv[3:]) is not None:
        shape, learned = bench_options(argv[3:])
        dims = BENCH_SHAPES[shape] if shape else BENCH
        os.makedirs(argv[1], exist_ok=True)
        if learned:
            write_learned_tokenizer(argv[1], dims["vocab"])
        else:
            write_minimal_tokenizer(argv[1])
        variant = dict(arch="qwen3", dtype="f32" if argv[2] == "f32" else "bf16",
                       quant=None if argv[2] == "f32" else (4, 64), tied=True, sharded=False)
        build(argv[1], variant, dims, dims["vocab"], [258], 11, reference=False)
    elif len(argv) == 4 and argv[0] == "greedy":
        json.dump(greedy_from_files(argv[1], json.loads(argv[2]), int(argv[3])), sys.stdout)
    elif len(argv) == 4 and argv[0] == "speed":
        json.dump(decode_speed(argv[1], json.loads(argv[2]), int(argv[3])), sys.stdout)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
