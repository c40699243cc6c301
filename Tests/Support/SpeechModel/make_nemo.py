#!/usr/bin/env python3
"""Writes NVIDIA Parakeet checkpoints with random weights, and what they compute.

    make_nemo.py --out DIR --shape {tiny,real} [--seed N] [--streaming]
                 [--audio NAME=WAV ...] [--int8-reference] [--compressed]
                 [--torch2-entries] [--yaml-interpolations] [--eou-bias X] [--say TEXT]
                 [--self-check]

DIR/model.nemo is a checkpoint laid out exactly as NVIDIA's model hub serves
Parakeet TDT 0.6B v2 (nvidia/parakeet-tdt-0.6b-v2) — or, with --streaming,
Parakeet Realtime EOU 120M v1 (nvidia/parakeet_realtime_eou_120m-v1) — at the
shape asked for: a tar archive as NeMo's SaveRestoreConnector writes it
(members "./model_config.yaml", "./model_weights.ckpt" and the tokenizer files
"<32 hex>_tokenizer.model", "<hex>_vocab.txt", "<hex>_tokenizer.vocab", named
from the YAML through "nemo:<name>"), plain, or gzip-compressed with
--compressed as NeMo's checkpoints before 1.7 were. model_weights.ckpt is
torch.save() of the state dict (an OrderedDict with its _metadata), with
NeMo's parameter names, shapes and dtypes.

The weights are random (deterministic from --seed), scaled so that speech
through them gives a moderate number of tokens: the joint's output is scaled
and its blank bias set from a fixed synthetic voice signal, so the weights
never depend on the audio given.

--say TEXT makes a checkpoint that says TEXT: the prediction network and the
joint are set so that greedy decoding of any input of 0.5 s or more gives
exactly TEXT's tokens (as the checkpoint's own tokenizer encodes it; with
--streaming followed by the <EOU> piece), then only blanks. The joint ignores
the encoder, and the prediction network's state is a fixed function of the
tokens so far, so repeated pieces are no trouble. The offline model gives the
tokens a few to a frame (durations 0, the last of each group 1, never
max_symbols at one frame), then blanks of duration 4; the streaming model
gives max_symbols tokens a frame. Every decision is won by 10 by construction;
the script fails unless the float64 decode, and the decode with the
prediction network and joint quantised to 8 bits (weights per row, their
inputs per block of 32), give exactly the text with margins of 5 or more,
for every --audio case and for a few frames of arbitrary encoder output.

For each --audio NAME=WAV (16 kHz mono 16-bit) the reference outputs, computed
in float64 from the stored float32 weights by an independent implementation of
NeMo's networks (never NeMo itself):

    DIR/NAME.mel.f32          normalised log-mel features, [valid frames][features]
    DIR/NAME.encoder.f32      encoder output, [encoder frames][d_model]
    DIR/NAME.encoder-q8.f32   (--int8-reference) the same with the large weight
                              matrices quantised to int8 per output row and dequantised
    DIR/NAME.stream-encoder.f32  (--streaming) the cache-aware run, chunk by chunk

raw little-endian float32, no header, and in DIR/reference.json:
"config" (the shape's numbers), "tensors" (every tensor's name, dtype and
shape, in file order) and "cases"/NAME: "samples", "melFrames",
"encoderFrames", "tokens", "frames" (encoder frame of each emission),
"durations" (TDT), "text", the smallest decision margins, and for --streaming
"chunks" (per chunk: mel frames consumed, encoder frames, tokens); with
--say, "say" (the text, its tokens and their decode).

--self-check checks the reference against itself: the mel front end against
torch.stft, the relative-shift formula against the pad-and-reshape trick, the
archive read back, and (with --streaming) the streamed encoder against the
whole utterance under the same limited attention context.
"""

import os

# OpenBLAS (numpy's and this torch's) spins a thread per core on every small product; these tensors
# are small, and other builds share the machine.
for _variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_variable, "1")

import argparse
import collections
import gzip
import io
import json
import math
import random
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import wave
import zipfile

import numpy as np
import sentencepiece as spm
import torch
import yaml

SHAPES = {
    # Parakeet TDT 0.6B v2: FastConformer (dw_striding by 8, rel_pos, batch-norm convolution
    # module) with a two-layer LSTM prediction network and a TDT joint.
    ("tiny", False): dict(features=128, n_layers=2, d_model=64, n_heads=4, conv_channels=32, ff_expansion=4,
                          conv_kernel=9, pred_hidden=48, pred_layers=2, joint_hidden=40, vocab=128,
                          durations=[0, 1, 2, 3, 4], max_symbols=10),
    ("real", False): dict(features=128, n_layers=24, d_model=1024, n_heads=8, conv_channels=256, ff_expansion=4,
                          conv_kernel=9, pred_hidden=640, pred_layers=2, joint_hidden=640, vocab=1024,
                          durations=[0, 1, 2, 3, 4], max_symbols=10),
    # Parakeet Realtime EOU 120M v1: cache-aware FastConformer (causal subsampling, chunked_limited
    # attention [70, 1], causal convolution with layer norm), one-layer LSTM, plain RNN-T joint.
    ("tiny", True): dict(features=128, n_layers=2, d_model=64, n_heads=4, conv_channels=32, ff_expansion=4,
                         conv_kernel=9, pred_hidden=48, pred_layers=1, joint_hidden=40, vocab=128,
                         durations=[], max_symbols=10, att_context=[70, 1]),
    ("real", True): dict(features=128, n_layers=17, d_model=512, n_heads=8, conv_channels=256, ff_expansion=4,
                         conv_kernel=9, pred_hidden=640, pred_layers=1, joint_hidden=640, vocab=1026,
                         durations=[], max_symbols=10, att_context=[70, 1]),
}

SAMPLE_RATE = 16000
WINDOW_SIZE = 0.025
WINDOW_STRIDE = 0.01
N_FFT = 512
LOG_GUARD = 2.0 ** -24
NORM_CONSTANT = 1e-5      # added to the per-feature standard deviation
NORM_EPS = 1e-5           # torch's LayerNorm and BatchNorm default
ATTENTION_FILL = -10000.0  # the score NeMo gives masked positions
EOU_PIECES = ["<EOU>", "<EOB>"]
FIXED_MTIME = 1735689600  # archive members get a fixed time so the file is reproducible

# Tokens per encoder frame (80 ms) the calibration signal decodes to, offline TDT and streaming RNN-T.
TOKEN_RATE = {False: 0.45, True: 0.2}
ZERO_DURATION_HANDICAP = 0.7  # duration 0's bias below the others, in LOGIT_SCALEs
LOGIT_SCALE = 6.0  # standard deviation of the token logits the joint's output is scaled to


# ---------------------------------------------------------------------------
# The modules, named as NeMo names them, so that state_dict() gives NeMo's keys
# in NeMo's order (a module's own parameters, then its buffers, then children).
# They hold the weights only; the forward passes are the float64 functions below.

class Featurizer(torch.nn.Module):
    """AudioToMelSpectrogramPreprocessor.featurizer: its window and filterbank buffers."""

    def __init__(self, features):
        super().__init__()
        window_length = int(WINDOW_SIZE * SAMPLE_RATE)
        self.register_buffer("window", torch.hann_window(window_length, periodic=False))
        self.register_buffer("fb", torch.tensor(slaney_filterbank(SAMPLE_RATE, N_FFT, features),
                                                dtype=torch.float32).unsqueeze(0))


class Preprocessor(torch.nn.Module):
    def __init__(self, features):
        super().__init__()
        self.featurizer = Featurizer(features)


class PreEncode(torch.nn.Module):
    """ConvSubsampling, dw_striding by 8: conv.0 (full), then twice depthwise + pointwise."""

    def __init__(self, features, channels, d_model, causal):
        super().__init__()
        layers = [torch.nn.Conv2d(1, channels, 3, 2), torch.nn.ReLU()]
        for _ in range(2):
            layers += [torch.nn.Conv2d(channels, channels, 3, 2, groups=channels),
                       torch.nn.Conv2d(channels, channels, 1), torch.nn.ReLU()]
        self.conv = torch.nn.Sequential(*layers)
        self.out = torch.nn.Linear(channels * subsampled_size(features, causal), d_model)


class FeedForward(torch.nn.Module):
    def __init__(self, d_model, d_ff):
        super().__init__()
        self.linear1 = torch.nn.Linear(d_model, d_ff)
        self.linear2 = torch.nn.Linear(d_ff, d_model)


class ConvModule(torch.nn.Module):
    def __init__(self, d_model, kernel, layer_norm):
        super().__init__()
        self.pointwise_conv1 = torch.nn.Conv1d(d_model, 2 * d_model, 1)
        self.depthwise_conv = torch.nn.Conv1d(d_model, d_model, kernel, groups=d_model)
        self.batch_norm = torch.nn.LayerNorm(d_model) if layer_norm else torch.nn.BatchNorm1d(d_model)
        self.pointwise_conv2 = torch.nn.Conv1d(d_model, d_model, 1)


class RelAttention(torch.nn.Module):
    def __init__(self, d_model, n_heads):
        super().__init__()
        self.linear_q = torch.nn.Linear(d_model, d_model)
        self.linear_k = torch.nn.Linear(d_model, d_model)
        self.linear_v = torch.nn.Linear(d_model, d_model)
        self.linear_out = torch.nn.Linear(d_model, d_model)
        self.linear_pos = torch.nn.Linear(d_model, d_model, bias=False)
        self.pos_bias_u = torch.nn.Parameter(torch.zeros(n_heads, d_model // n_heads))
        self.pos_bias_v = torch.nn.Parameter(torch.zeros(n_heads, d_model // n_heads))


class ConformerLayer(torch.nn.Module):
    def __init__(self, shape, causal):
        super().__init__()
        d = shape["d_model"]
        d_ff = d * shape["ff_expansion"]
        self.norm_feed_forward1 = torch.nn.LayerNorm(d)
        self.feed_forward1 = FeedForward(d, d_ff)
        self.norm_conv = torch.nn.LayerNorm(d)
        self.conv = ConvModule(d, shape["conv_kernel"], layer_norm=causal)
        self.norm_self_att = torch.nn.LayerNorm(d)
        self.self_attn = RelAttention(d, shape["n_heads"])
        self.norm_feed_forward2 = torch.nn.LayerNorm(d)
        self.feed_forward2 = FeedForward(d, d_ff)
        self.norm_out = torch.nn.LayerNorm(d)


class Encoder(torch.nn.Module):
    def __init__(self, shape, causal):
        super().__init__()
        self.pre_encode = PreEncode(shape["features"], shape["conv_channels"], shape["d_model"], causal)
        self.layers = torch.nn.ModuleList([ConformerLayer(shape, causal) for _ in range(shape["n_layers"])])


class DecoderRnn(torch.nn.Module):
    def __init__(self, hidden, layers):
        super().__init__()
        self.lstm = torch.nn.LSTM(hidden, hidden, num_layers=layers)


class Decoder(torch.nn.Module):
    """RNNTDecoder with blank_as_pad: the embedding has a row for blank (index vocab), kept zero."""

    def __init__(self, vocab, hidden, layers):
        super().__init__()
        self.prediction = torch.nn.ModuleDict({
            "embed": torch.nn.Embedding(vocab + 1, hidden, padding_idx=vocab),
            "dec_rnn": DecoderRnn(hidden, layers),
        })


class Joint(torch.nn.Module):
    """RNNTJoint: pred and enc projections, then joint_net = (ReLU, Dropout, Linear)."""

    def __init__(self, encoder_hidden, pred_hidden, joint_hidden, outputs):
        super().__init__()
        self.pred = torch.nn.Linear(pred_hidden, joint_hidden)
        self.enc = torch.nn.Linear(encoder_hidden, joint_hidden)
        self.joint_net = torch.nn.Sequential(torch.nn.ReLU(), torch.nn.Dropout(0.2),
                                             torch.nn.Linear(joint_hidden, outputs))


class Transducer(torch.nn.Module):
    def __init__(self, shape, vocab, streaming):
        super().__init__()
        self.preprocessor = Preprocessor(shape["features"])
        self.encoder = Encoder(shape, causal=streaming)
        self.decoder = Decoder(vocab, shape["pred_hidden"], shape["pred_layers"])
        self.joint = Joint(shape["d_model"], shape["pred_hidden"], shape["joint_hidden"],
                           vocab + 1 + len(shape["durations"]))


# ---------------------------------------------------------------------------
# The mel front end (AudioToMelSpectrogramPreprocessor / FilterbankFeatures at inference).

def hz_to_mel(hz):
    """Slaney's mel scale: linear below 1 kHz, logarithmic above."""
    hz = np.asarray(hz, dtype=np.float64)
    linear = hz / (200.0 / 3)
    knee = 1000.0 / (200.0 / 3)
    step = math.log(6.4) / 27.0
    return np.where(hz >= 1000.0, knee + np.log(np.maximum(hz, 1e-10) / 1000.0) / step, linear)


def mel_to_hz(mel):
    mel = np.asarray(mel, dtype=np.float64)
    knee = 1000.0 / (200.0 / 3)
    step = math.log(6.4) / 27.0
    return np.where(mel >= knee, 1000.0 * np.exp(step * (mel - knee)), mel * (200.0 / 3))


def slaney_filterbank(sample_rate, n_fft, n_mels, fmin=0.0, fmax=None):
    """Triangular filters on the Slaney mel scale, each scaled to unit area ("slaney" norm),
    [n_mels][n_fft/2 + 1] — what NeMo registers as its `fb` buffer."""
    fmax = sample_rate / 2 if fmax is None else fmax
    bins = np.linspace(0, sample_rate / 2, 1 + n_fft // 2)
    edges = mel_to_hz(np.linspace(hz_to_mel(fmin), hz_to_mel(fmax), n_mels + 2))
    widths = np.diff(edges)
    rising = (bins[None, :] - edges[:-2, None]) / widths[:-1, None]
    falling = (edges[2:, None] - bins[None, :]) / widths[1:, None]
    weights = np.maximum(0.0, np.minimum(rising, falling))
    weights *= (2.0 / (edges[2:] - edges[:-2]))[:, None]
    return weights.astype(np.float32)


def mel_frame_counts(samples, hop):
    """(frames the STFT gives, frames counted valid): the centred STFT gives 1 + L // hop frames
    and NeMo counts one fewer as valid."""
    return 1 + samples // hop, samples // hop


def mel_features(audio, window, fb, normalize, preemph=0.97):
    """The log-mel features of float64 samples in [-1, 1], [valid frames][features], as NeMo's
    featurizer computes them at inference: no dither; pre-emphasis; a centred STFT with zero
    padding of n_fft/2 on each side and the symmetric window centred in n_fft; power spectrum;
    the filterbank; log(mel + 2^-24); then per-feature normalisation over the valid frames
    (N-1 standard deviation, plus 1e-5), or none for "NA"."""
    hop = int(WINDOW_STRIDE * SAMPLE_RATE)
    x = np.asarray(audio, dtype=np.float64)
    if preemph is not None and len(x) > 0:
        x = np.concatenate([x[:1], x[1:] - preemph * x[:-1]])
    total, valid = mel_frame_counts(len(x), hop)
    padded = np.concatenate([np.zeros(N_FFT // 2), x, np.zeros(N_FFT // 2)])
    full_window = np.zeros(N_FFT)
    left = (N_FFT - len(window)) // 2
    full_window[left:left + len(window)] = window
    frames = np.stack([padded[t * hop:t * hop + N_FFT] * full_window for t in range(total)])
    spectrum = np.fft.rfft(frames, axis=1)
    power = spectrum.real ** 2 + spectrum.imag ** 2
    mel = np.log(power @ np.asarray(fb, dtype=np.float64).T + LOG_GUARD)
    mel = mel[:valid]
    if normalize == "per_feature" and valid > 0:
        mean = mel.mean(axis=0)
        std = np.sqrt(((mel - mean) ** 2).sum(axis=0) / (valid - 1)) if valid > 1 else np.zeros(mel.shape[1])
        mel = (mel - mean) / (std + NORM_CONSTANT)
    return mel


def mel_features_torch(audio, window, fb, normalize):
    """The same computed the way NeMo's featurizer spells it (torch.stft), for the self-check."""
    hop = int(WINDOW_STRIDE * SAMPLE_RATE)
    x = torch.tensor(audio, dtype=torch.float64).unsqueeze(0)
    x = torch.cat((x[:, :1], x[:, 1:] - 0.97 * x[:, :-1]), dim=1)
    stft = torch.stft(x, n_fft=N_FFT, hop_length=hop, win_length=len(window), center=True,
                      window=torch.tensor(window, dtype=torch.float64), return_complex=True, pad_mode="constant")
    power = torch.sqrt(torch.view_as_real(stft).pow(2).sum(-1)).pow(2.0)
    mel = torch.log(torch.matmul(torch.tensor(fb, dtype=torch.float64), power) + LOG_GUARD)[0]
    valid = len(audio) // hop
    mel = mel[:, :valid]
    if normalize == "per_feature":
        mean = mel.mean(dim=1, keepdim=True)
        std = mel.std(dim=1, keepdim=True)
        mel = (mel - mean) / (std + NORM_CONSTANT)
    return mel.T.numpy()


# ---------------------------------------------------------------------------
# The encoder (ConformerEncoder), in whatever dtype its weights are given in.

def subsampled_length(length, causal, stages=3):
    """Frames after the three stride-2 convolutions: (L + 2 - 3) // 2 + 1 each (padding 1 on both
    sides), or L // 2 + 1 when causal (padding 2 before, 1 after)."""
    for _ in range(stages):
        length = length // 2 + 1 if causal else (length - 1) // 2 + 1
    return length


def subsampled_size(features, causal):
    """The frequency bins left after subsampling: the same convolutions run over frequency too."""
    return subsampled_length(features, causal)


def strided_conv(x, weight, bias, causal):
    """A 3x3 stride-2 convolution over (time, frequency) of [channels][time][freq], each output
    channel reading its own input channel (depthwise) or the single input channel: zero padded 1
    on both sides, or, causal, 2 before and 1 after, in both dimensions."""
    before, after = (2, 1) if causal else (1, 1)
    x = torch.nn.functional.pad(x, (before, after, before, after))
    frames = (x.shape[1] - 3) // 2 + 1
    bins = (x.shape[2] - 3) // 2 + 1
    out = bias[:, None, None].expand(weight.shape[0], frames, bins).clone()
    for a in range(3):
        for b in range(3):
            out += weight[:, 0, a, b][:, None, None] * x[:, a:a + 2 * frames - 1:2, b:b + 2 * bins - 1:2]
    return out


def pre_encode(mel, w, causal):
    """Subsampling by 8 of [frames][features]: three stride-2 convolutions (the first one full, the
    others depthwise then pointwise, each followed by ReLU); the output's frames are flattened
    channel-major (channel c, frequency f at c * F + f) into the `out` projection."""
    p = "encoder.pre_encode."
    x = torch.relu(strided_conv(mel.unsqueeze(0), w[p + "conv.0.weight"], w[p + "conv.0.bias"], causal))
    for depthwise, pointwise in ((2, 3), (5, 6)):
        x = strided_conv(x, w[p + f"conv.{depthwise}.weight"], w[p + f"conv.{depthwise}.bias"], causal)
        x = torch.relu(torch.einsum("oc,ctf->otf", w[p + f"conv.{pointwise}.weight"][:, :, 0, 0], x)
                       + w[p + f"conv.{pointwise}.bias"][:, None, None])
    channels, frames, bins = x.shape
    x = x.permute(1, 0, 2).reshape(frames, channels * bins)
    return linear(x, w, p + "out")


def linear(x, w, name):
    y = x @ w[name + ".weight"].T
    bias = w.get(name + ".bias")
    return y if bias is None else y + bias


def layer_norm(x, w, name):
    return torch.nn.functional.layer_norm(x, x.shape[-1:], w[name + ".weight"], w[name + ".bias"], NORM_EPS)


def swish(x):
    return x * torch.sigmoid(x)


def relative_positions(length, d_model, dtype):
    """Sinusoidal encodings of the relative positions length-1, length-2, ..., -(length-1), in that
    order: sin at even dimensions, cos at odd, frequencies 10000^(-2i/d)."""
    positions = torch.arange(length - 1, -length, -1, dtype=torch.float64).unsqueeze(1)
    rates = torch.exp(torch.arange(0, d_model, 2, dtype=torch.float64) * -(math.log(10000.0) / d_model))
    table = torch.zeros(2 * length - 1, d_model, dtype=torch.float64)
    table[:, 0::2] = torch.sin(positions * rates)
    table[:, 1::2] = torch.cos(positions * rates)
    return table.to(dtype)


def rel_shift_indices(queries, keys):
    """For queries i (the last `queries` of `keys` positions) and keys j, the index into the
    position table of the distance from i to j: (queries - 1) - i + j."""
    i = torch.arange(queries).unsqueeze(1)
    j = torch.arange(keys).unsqueeze(0)
    return (queries - 1) - i + j


def self_attention(x, keys_in, w, prefix, n_heads, blocked):
    """Transformer-XL attention with relative positions: scores = ((q + u)·k + (q + v)·p) / sqrt(d_k),
    where p is the projected encoding of the distance from query to key. `x` are the queries'
    inputs, `keys_in` the keys'/values' inputs (the cache before `x`), `blocked` [queries][keys]
    masks scores to -10000 and their weights to zero."""
    queries, d_model = x.shape
    keys = keys_in.shape[0]
    d_k = d_model // n_heads
    q = linear(x, w, prefix + "linear_q").view(queries, n_heads, d_k)
    k = linear(keys_in, w, prefix + "linear_k").view(keys, n_heads, d_k)
    v = linear(keys_in, w, prefix + "linear_v").view(keys, n_heads, d_k)
    p = (relative_positions(keys, d_model, x.dtype) @ w[prefix + "linear_pos.weight"].T).view(2 * keys - 1, n_heads, d_k)
    content = torch.einsum("ihd,jhd->hij", q + w[prefix + "pos_bias_u"], k)
    by_position = torch.einsum("ihd,phd->hip", q + w[prefix + "pos_bias_v"], p)
    index = rel_shift_indices(queries, keys).unsqueeze(0).expand(n_heads, -1, -1)
    position = torch.gather(by_position, 2, index)
    scores = (content + position) / math.sqrt(d_k)
    if blocked is not None:
        scores = scores.masked_fill(blocked.unsqueeze(0), ATTENTION_FILL)
    weights = torch.softmax(scores, dim=-1)
    if blocked is not None:
        weights = weights.masked_fill(blocked.unsqueeze(0), 0.0)
    out = torch.einsum("hij,jhd->ihd", weights, v).reshape(queries, d_model)
    return linear(out, w, prefix + "linear_out")


def conv_module(x, w, prefix, kernel, causal, cache=None):
    """Pointwise to 2d, GLU (first half times the sigmoid of the second), depthwise convolution
    (centred, or causal: 8 frames before, none after — taken from `cache` when streaming), batch
    norm with running statistics (layer norm when causal), Swish, pointwise back to d.
    Returns the output and the next cache (the last kernel-1 depthwise inputs)."""
    y = x @ w[prefix + "pointwise_conv1.weight"][:, :, 0].T + w[prefix + "pointwise_conv1.bias"]
    d_model = x.shape[1]
    y = y[:, :d_model] * torch.sigmoid(y[:, d_model:])
    before, after = (kernel - 1, 0) if causal else ((kernel - 1) // 2, (kernel - 1) // 2)
    if cache is None:
        cache = torch.zeros(before, d_model, dtype=x.dtype)
    padded = torch.cat([cache, y, torch.zeros(after, d_model, dtype=x.dtype)], dim=0)
    next_cache = padded[padded.shape[0] - after - before:padded.shape[0] - after] if before else cache
    taps = w[prefix + "depthwise_conv.weight"][:, 0, :]
    frames = x.shape[0]
    depthwise = w[prefix + "depthwise_conv.bias"].expand(frames, d_model).clone()
    for k in range(kernel):
        depthwise += padded[k:k + frames] * taps[:, k]
    if causal:
        normed = layer_norm(depthwise, w, prefix + "batch_norm")
    else:
        scale = w[prefix + "batch_norm.weight"] / torch.sqrt(w[prefix + "batch_norm.running_var"] + NORM_EPS)
        normed = (depthwise - w[prefix + "batch_norm.running_mean"]) * scale + w[prefix + "batch_norm.bias"]
    out = swish(normed) @ w[prefix + "pointwise_conv2.weight"][:, :, 0].T + w[prefix + "pointwise_conv2.bias"]
    return out, next_cache


def feed_forward(x, w, prefix):
    return linear(swish(linear(x, w, prefix + "linear1")), w, prefix + "linear2")


def conformer_layer(x, w, index, shape, causal, blocked, attention_cache=None, conv_cache=None):
    """One block: half a feed-forward, self-attention, the convolution module, half a feed-forward,
    each added to the running sum after its own layer norm; then the block's output norm.
    With caches (streaming), attention sees the cached inputs before `x`; returns the output and
    the next caches (the last frames of the attention input, the depthwise convolution's input)."""
    p = f"encoder.layers.{index}."
    residual = x + 0.5 * feed_forward(layer_norm(x, w, p + "norm_feed_forward1"), w, p + "feed_forward1.")
    attention_in = layer_norm(residual, w, p + "norm_self_att")
    keys_in = attention_in if attention_cache is None else torch.cat([attention_cache, attention_in], dim=0)
    residual = residual + self_attention(attention_in, keys_in, w, p + "self_attn.", shape["n_heads"], blocked)
    next_attention_cache = None
    if attention_cache is not None:
        next_attention_cache = keys_in[keys_in.shape[0] - attention_cache.shape[0]:]
    conv_out, next_conv_cache = conv_module(layer_norm(residual, w, p + "norm_conv"), w, p + "conv.",
                                            shape["conv_kernel"], causal, conv_cache)
    residual = residual + conv_out
    residual = residual + 0.5 * feed_forward(layer_norm(residual, w, p + "norm_feed_forward2"), w, p + "feed_forward2.")
    return layer_norm(residual, w, p + "norm_out"), next_attention_cache, next_conv_cache


def limited_context_mask(frames, att_context):
    """chunked_limited attention: frames in chunks of right+1; a frame sees its own chunk and the
    left // (right+1) chunks before it. True = blocked."""
    left, right = att_context
    chunk = right + 1
    index = torch.arange(frames) // chunk
    difference = index.unsqueeze(1) - index.unsqueeze(0)
    return ~((difference >= 0) & (difference <= left // chunk))


def encoder_forward(mel, w, shape, streaming):
    """The whole utterance: [mel frames][features] -> [encoder frames][d_model]."""
    x = pre_encode(mel, w, causal=streaming) * math.sqrt(shape["d_model"])
    blocked = limited_context_mask(x.shape[0], shape["att_context"]) if streaming else None
    for index in range(shape["n_layers"]):
        x, _, _ = conformer_layer(x, w, index, shape, streaming, blocked)
    return x


def encoder_streamed(mel, w, shape):
    """The cache-aware run NeMo's streaming buffer drives: the first step takes 9 mel frames, each
    later one the last 9 frames before it (the subsampling's cache) and 16 new, its first 2
    subsampled frames dropped; every layer keeps the last 70 attention inputs and the last 8
    depthwise-convolution inputs. Returns the encoder output and, per chunk, (mel frames consumed,
    encoder frames given)."""
    left, right = shape["att_context"]
    first, later, pre_cache = 1 + 8 * right, 8 + 8 * right, 8 + 1
    drop = 1 + (pre_cache - 1) // 8
    d_model = shape["d_model"]
    attention_caches = [torch.zeros(left, d_model, dtype=mel.dtype) for _ in range(shape["n_layers"])]
    conv_caches = [torch.zeros(shape["conv_kernel"] - 1, d_model, dtype=mel.dtype) for _ in range(shape["n_layers"])]
    filled = 0
    outputs, chunks = [], []
    position = 0
    while position < mel.shape[0]:
        size = first if position == 0 else later
        chunk = mel[position:position + size]
        if position == 0:
            if chunk.shape[0] < 1:
                break
            x = pre_encode(chunk, w, causal=True)
        else:
            if chunk.shape[0] < 8:  # too short to give a subsampled frame after the dropped ones
                break
            # After the first step at least pre_cache frames lie before `position`.
            x = pre_encode(mel[position - pre_cache:position + size], w, causal=True)[drop:]
        frames = x.shape[0]
        x = x * math.sqrt(d_model)
        # Keys are the 70 cached positions then this chunk; cached positions not filled yet are blocked,
        # and the chunked_limited rule applies over the concatenation.
        keys = left + frames
        blocked = limited_context_mask(keys, shape["att_context"])[left:]
        blocked[:, :left - filled] = True
        for index in range(shape["n_layers"]):
            x, attention_caches[index], conv_caches[index] = conformer_layer(
                x, w, index, shape, True, blocked, attention_caches[index], conv_caches[index])
        filled = min(left, filled + frames)
        outputs.append(x)
        chunks.append((min(size, mel.shape[0] - position), frames))
        position += size
    return torch.cat(outputs, dim=0), chunks


# ---------------------------------------------------------------------------
# The transducer's prediction network, joint and greedy decoding.

# When set (a block size), the decoder's products read their inputs quantised to 8 bits per block
# of that many values, as the runtime's 8-bit kernels read activations.
DECODER_ACTIVATION_BLOCK = None


def quantise_blocks(x, block):
    """Symmetric 8 bits per block of `block` consecutive values of the last dimension: scale =
    max|x| / 127 over the block, round half to even; returns the dequantised values."""
    size = x.shape[-1]
    padded = torch.nn.functional.pad(x, (0, (-size) % block)).reshape(*x.shape[:-1], -1, block)
    scale = padded.abs().amax(dim=-1, keepdim=True) / 127.0
    safe = torch.where(scale > 0, scale, torch.ones_like(scale))
    q = torch.clamp(torch.round(padded / safe), -127, 127) * scale
    return q.reshape(*x.shape[:-1], -1)[..., :size]


def decoder_input(x):
    return x if DECODER_ACTIVATION_BLOCK is None else quantise_blocks(x, DECODER_ACTIVATION_BLOCK)


def lstm_step(x, state, w, layers):
    """One step of the stacked LSTM (PyTorch's gate order: input, forget, cell, output)."""
    new_state = []
    for layer in range(layers):
        h, c = state[layer]
        gates = (decoder_input(x) @ w[f"decoder.prediction.dec_rnn.lstm.weight_ih_l{layer}"].T
                 + w[f"decoder.prediction.dec_rnn.lstm.bias_ih_l{layer}"]
                 + decoder_input(h) @ w[f"decoder.prediction.dec_rnn.lstm.weight_hh_l{layer}"].T
                 + w[f"decoder.prediction.dec_rnn.lstm.bias_hh_l{layer}"])
        i, f, g, o = gates.chunk(4)
        c = torch.sigmoid(f) * c + torch.sigmoid(i) * torch.tanh(g)
        h = torch.sigmoid(o) * torch.tanh(c)
        new_state.append((h, c))
        x = h
    return x, new_state


class Predictor:
    """The prediction network fed token by token, its output already projected by joint.pred.
    It starts from a zero state with the blank's embedding as its first input."""

    def __init__(self, w, shape, blank):
        self.w, self.layers = w, shape["pred_layers"]
        hidden = shape["pred_hidden"]
        dtype = w["joint.pred.weight"].dtype
        self.state = [(torch.zeros(hidden, dtype=dtype), torch.zeros(hidden, dtype=dtype)) for _ in range(self.layers)]
        self.feed(blank)

    def feed(self, token):
        out, self.state = lstm_step(self.w["decoder.prediction.embed.weight"][token], self.state, self.w, self.layers)
        self.projected = linear(decoder_input(out), self.w, "joint.pred")


def joint_logits(encoder_projected, predicted, w):
    return linear(decoder_input(torch.relu(encoder_projected + predicted)), w, "joint.joint_net.2")


def margin(values):
    top = torch.topk(values, 2).values if values.numel() > 1 else torch.cat([values, values - 1e9])
    return float(top[0] - top[1])


def tdt_greedy(encoded, w, shape, vocab):
    """Greedy token-and-duration decoding as NeMo's label-looping decoder ("greedy_batch") does it
    for one utterance: at frame t the token is the argmax over the vocabulary and blank, the
    duration the argmax over the duration outputs; a blank with duration 0 moves on one frame;
    after max_symbols tokens at one frame with duration 0 the frame advances by one."""
    blank, durations, max_symbols = vocab, shape["durations"], shape["max_symbols"]
    frames = encoded.shape[0]
    f = linear(decoder_input(encoded), w, "joint.enc")
    predictor = Predictor(w, shape, blank)
    tokens, at, lasting = [], [], []
    margins = {"token": float("inf"), "duration": float("inf")}
    last_frame, repeats = -1, 0
    t = 0

    def decide(frame):
        logits = joint_logits(f[frame], predictor.projected, w)
        token_logits, duration_logits = logits[:blank + 1], logits[blank + 1:]
        margins["token"] = min(margins["token"], margin(token_logits))
        margins["duration"] = min(margins["duration"], margin(duration_logits))
        token = int(torch.argmax(token_logits))
        duration = durations[int(torch.argmax(duration_logits))]
        if token == blank and duration == 0:
            duration = 1
        return token, duration

    while t < frames:
        token, duration = decide(t)
        emitted_at = t
        t += duration
        while token == blank and t < frames:
            token, duration = decide(t)
            emitted_at = t
            t += duration
        if token != blank:
            tokens.append(token)
            at.append(emitted_at)
            lasting.append(duration)
            repeats = repeats + 1 if emitted_at == last_frame else 1
            last_frame = emitted_at
            predictor.feed(token)
            if t < frames and repeats >= max_symbols and last_frame == t:
                t += 1
    return tokens, at, lasting, margins


def tdt_greedy_classic(encoded, w, shape, vocab):
    """NeMo's one-utterance greedy TDT loop ("greedy"), which counts every joint call at a frame and
    adds a frame once max_symbols calls were made; only to report where it would differ."""
    blank, durations, max_symbols = vocab, shape["durations"], shape["max_symbols"]
    f = linear(decoder_input(encoded), w, "joint.enc")
    predictor = Predictor(w, shape, blank)
    tokens = []
    t = 0
    while t < encoded.shape[0]:
        symbols, again = 0, True
        while again and symbols < max_symbols:
            logits = joint_logits(f[t], predictor.projected, w)
            token = int(torch.argmax(logits[:blank + 1]))
            skip = durations[int(torch.argmax(logits[blank + 1:]))]
            if token != blank:
                tokens.append(token)
                predictor.feed(token)
            symbols += 1
            t += skip
            again = skip == 0
        if symbols == max_symbols:
            t += 1
    return tokens


class RnntGreedy:
    """Greedy RNN-T decoding carried across chunks (the prediction network's state persists):
    at each frame tokens are taken until blank, at most max_symbols per frame."""

    def __init__(self, w, shape, vocab):
        self.w, self.shape, self.blank = w, shape, vocab
        self.predictor = Predictor(w, shape, vocab)
        self.margin = float("inf")

    def decode(self, encoded, first_frame=0):
        f = linear(decoder_input(encoded), self.w, "joint.enc")
        tokens, at = [], []
        for t in range(encoded.shape[0]):
            for _ in range(self.shape["max_symbols"]):
                logits = joint_logits(f[t], self.predictor.projected, self.w)
                self.margin = min(self.margin, margin(logits))
                token = int(torch.argmax(logits))
                if token == self.blank:
                    break
                tokens.append(token)
                at.append(first_frame + t)
                self.predictor.feed(token)
        return tokens, at


# ---------------------------------------------------------------------------
# Random weights.

def fill_weights(model, shape, seed, vocab):
    """Every tensor drawn in state-dict order from one seeded generator: linear and convolution
    weights with variance 1/fan-in, norms near 1, small biases, batch-norm statistics away from
    0/1 so that folding them matters. The window and filterbank buffers stay as computed."""
    g = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        for name, tensor in model.state_dict(keep_vars=True).items():
            if name.startswith("preprocessor."):
                continue
            if name.endswith("num_batches_tracked"):
                tensor.fill_(12345)
                continue
            leaf = name.rsplit(".", 1)[-1]
            parent = name.rsplit(".", 1)[0]
            is_norm = parent.endswith(("norm_feed_forward1", "norm_feed_forward2", "norm_conv", "norm_self_att",
                                       "norm_out")) or parent.endswith("batch_norm")
            if leaf == "running_mean":
                tensor.copy_(0.2 * torch.randn(tensor.shape, generator=g))
            elif leaf == "running_var":
                tensor.copy_(0.5 + 1.5 * torch.rand(tensor.shape, generator=g))
            elif is_norm and leaf == "weight":
                tensor.copy_(1.0 + 0.1 * torch.randn(tensor.shape, generator=g))
            elif leaf in ("pos_bias_u", "pos_bias_v"):
                tensor.copy_(0.1 * torch.randn(tensor.shape, generator=g))
            elif name == "decoder.prediction.embed.weight":
                tensor.copy_(torch.randn(tensor.shape, generator=g))
                tensor[vocab].zero_()  # the blank's row, NeMo's padding_idx
            elif leaf == "bias" or leaf.startswith("bias_"):
                tensor.copy_(0.05 * torch.randn(tensor.shape, generator=g))
            else:
                fan_in = tensor[0].numel() if tensor.dim() > 1 else tensor.numel()
                tensor.copy_((2 * torch.rand(tensor.shape, generator=g) - 1) * math.sqrt(3.0 / fan_in))


CALIBRATION_SPEECH = [("slt", "Could you move my meeting with the design team to Thursday afternoon?"),
                      ("rms", "The train leaves at seven, so we should be at the station by half past six."),
                      ("awb", "Write down three things: milk, fresh bread and a bag of green apples.")]


def calibration_signal():
    """About nine seconds of English speech in flite's three voices with short pauses between them:
    speech like the tests', fixed, so the weights depend only on the seed."""
    pieces = []
    pause = np.zeros(int(0.2 * SAMPLE_RATE))
    with tempfile.TemporaryDirectory() as folder:
        for voice, text in CALIBRATION_SPEECH:
            path = os.path.join(folder, voice + ".wav")
            try:
                subprocess.run(["flite", "-voice", voice, "-t", text, "-o", path], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except (OSError, subprocess.CalledProcessError) as error:
                raise SystemExit(f"flite could not speak the calibration sentences: {error}")
            pieces += [read_wav(path), pause]
    return np.concatenate(pieces[:-1])


def calibrate_joint(model, shape, vocab, streaming, seed):
    """Scale the joint's output layer so the token logits spread by LOGIT_SCALE, and set the blank's
    bias so that blank wins about BLANK_SHARE of the decisions on the calibration signal, over the
    prediction network's states after a few random token histories."""
    w = {name: t.detach() for name, t in model.state_dict().items()}
    window, fb = w["preprocessor.featurizer.window"].double().numpy(), w["preprocessor.featurizer.fb"][0].double().numpy()
    mel = mel_features(calibration_signal(), window, fb, "NA" if streaming else "per_feature")
    if streaming:
        # Unnormalised log-mel values (about -17 in silence) would swamp a random first convolution and
        # leave every frame alike; a trained one copes, and this one is scaled to the speech's spread
        # with its bias cancelling the speech's mean level.
        with torch.no_grad():
            first = model.encoder.pre_encode.conv[0]
            first.weight.div_(float(mel.std()))
            first.bias.sub_(first.weight.sum(dim=(1, 2, 3)) * float(mel.mean()))
        w = {name: t.detach() for name, t in model.state_dict().items()}
    encoded = encoder_forward(torch.tensor(mel, dtype=torch.float32), w, shape, streaming)
    f = linear(encoded, w, "joint.enc")
    g = torch.Generator().manual_seed(seed + 1)
    states = []
    for history in range(8):
        predictor = Predictor(w, shape, vocab)
        for _ in range(history):
            predictor.feed(int(torch.randint(0, vocab, (1,), generator=g)))
        states.append(predictor.projected)
    # The frame and the history should weigh alike in the joint: scale the prediction side to spread
    # as the encoder side does (its bias too, so the ReLU's working point stays).
    predicted = torch.stack(states)
    balance = float(f.std(dim=0).mean() / predicted.std(dim=0).mean())
    with torch.no_grad():
        model.joint.pred.weight.mul_(balance)
        model.joint.pred.bias.mul_(balance)
    predicted = predicted * balance
    hidden = torch.relu(f.unsqueeze(1) + predicted.unsqueeze(0)).reshape(-1, f.shape[1])
    out_weight = model.joint.joint_net[2].weight
    out_bias = model.joint.joint_net[2].bias
    with torch.no_grad():
        # Each output's mean over frames and histories would favour the same outputs everywhere:
        # the biases cancel it (plus a little spread, so some tokens are commoner than others), and
        # the weights are scaled so the outputs vary by about LOGIT_SCALE.
        raw = hidden @ out_weight.T
        out_weight.mul_(LOGIT_SCALE / float(raw.std(dim=0).mean()))
        raw = hidden @ out_weight.T
        spread = 0.3 * LOGIT_SCALE * torch.randn(out_bias.shape, generator=g, dtype=out_bias.dtype)
        spread[vocab:] = 0.0
        if shape["durations"] and shape["durations"][0] == 0:
            # Duration 0 (another token at the same frame) now and then, rarely up to max_symbols.
            spread[vocab + 1] = -ZERO_DURATION_HANDICAP * LOGIT_SCALE
        out_bias.copy_(spread - raw.mean(dim=0))
        # The blank's bias, found by decoding the calibration signal: the highest bias that still
        # gives TOKEN_RATE tokens per encoder frame (fewer tokens the higher it is).
        low, high = float(out_bias[:vocab].min()) - 4 * LOGIT_SCALE, float(out_bias[:vocab].max()) + 4 * LOGIT_SCALE
        target = TOKEN_RATE[streaming] * encoded.shape[0]
        w = {name: t.detach() for name, t in model.state_dict().items()}
        def decode():
            if streaming:
                return RnntGreedy(w, shape, vocab).decode(encoded)[1]
            return tdt_greedy(encoded, w, shape, vocab)[1]

        for _ in range(24):
            out_bias[vocab] = (low + high) / 2
            emitted = len(decode())
            low, high = (float(out_bias[vocab]), high) if emitted > target else (low, float(out_bias[vocab]))
        out_bias[vocab] = high


# ---------------------------------------------------------------------------
# A checkpoint that says a given text (--say).

SAY_MARGIN = 10.0      # each decision's winning logit above the rest, by construction
SAY_MIN_MARGIN = 5.0   # what the float64 and the 8-bit decodes must keep
SAY_FRAMES = 6         # encoder frames (about 0.5 s of audio) the offline model needs for the text
SAY_END_DURATION = 4   # the duration of the blanks once the text is said


def say_plan(count, shape, streaming):
    """For `count` tokens: the duration of each emission (offline TDT), so that the text fits in
    SAY_FRAMES frames with fewer than max_symbols tokens at any frame: groups of tokens with
    duration 0, the last of each group with duration 1. The streaming RNN-T model has no
    durations: it gives max_symbols tokens a frame until the text is said."""
    if streaming:
        return []
    group = min(shape["max_symbols"] - 1, max(1, -(-count // SAY_FRAMES)))
    return [1 if (i + 1) % group == 0 else 0 for i in range(count)]


def say_weights(model, shape, vocab, tokens, streaming, seed):
    """Set the prediction network and the joint so that greedy decoding gives `tokens`, whatever the
    audio, then only blanks. The joint ignores the encoder (joint.enc is zero), so each decision
    depends on the prediction network's state alone; that state is a fixed function of the tokens
    so far: every LSTM layer has its forget gate shut (bias -20), input and output gates open
    (+20), and a candidate that mixes the layer's input with its previous output through +-k sign
    matrices (exact in 8 bits), so a repeated piece at a later place gives a new state. The
    embedding rows are +-1 patterns (blank's stays zero). joint.pred is a +-1/sqrt(H) sign
    matrix; joint.joint_net.2 is the least-squares solution that puts SAY_MARGIN on the wanted
    token and duration in each state along the text: the start (blank), then after each token."""
    g = torch.Generator().manual_seed(seed + 2)
    hidden, layers = shape["pred_hidden"], shape["pred_layers"]
    signs = lambda *size: (2 * torch.randint(0, 2, size, generator=g) - 1).to(torch.float32)
    k = 2.0 / math.sqrt(2 * hidden)
    with torch.no_grad():
        embed = model.decoder.prediction["embed"].weight
        embed.copy_(signs(vocab + 1, hidden))
        embed[vocab].zero_()
        lstm = model.decoder.prediction["dec_rnn"].lstm
        for layer in range(layers):
            w_ih, w_hh = getattr(lstm, f"weight_ih_l{layer}"), getattr(lstm, f"weight_hh_l{layer}")
            b_ih, b_hh = getattr(lstm, f"bias_ih_l{layer}"), getattr(lstm, f"bias_hh_l{layer}")
            for tensor in (w_ih, w_hh, b_ih, b_hh):
                tensor.zero_()
            b_ih[0:hidden] = 20.0              # input gate open
            b_ih[hidden:2 * hidden] = -20.0    # forget gate shut
            b_ih[3 * hidden:4 * hidden] = 20.0  # output gate open
            w_ih[2 * hidden:3 * hidden] = k * signs(hidden, hidden)
            w_hh[2 * hidden:3 * hidden] = k * signs(hidden, hidden)
        model.joint.enc.weight.zero_()
        model.joint.enc.bias.zero_()
        model.joint.pred.weight.copy_(signs(*model.joint.pred.weight.shape) / math.sqrt(hidden))
        model.joint.pred.bias.copy_(0.2 * torch.randn(model.joint.pred.bias.shape, generator=g))

    # The states along the text, from the stored (float32) weights.
    w = {name: t.detach().to(torch.float64) for name, t in model.state_dict().items() if t.is_floating_point()}
    predictor = Predictor(w, shape, vocab)
    states = [torch.relu(predictor.projected)]
    for token in tokens:
        predictor.feed(token)
        states.append(torch.relu(predictor.projected))
    durations = shape["durations"]
    outputs = vocab + 1 + len(durations)
    wanted = torch.zeros(len(states), outputs, dtype=torch.float64)
    plan = say_plan(len(tokens), shape, streaming)
    for i in range(len(states)):
        wanted[i, tokens[i] if i < len(tokens) else vocab] = SAY_MARGIN
        if durations:
            duration = plan[i] if i < len(tokens) else SAY_END_DURATION
            wanted[i, vocab + 1 + durations.index(duration)] = SAY_MARGIN
    inputs = torch.cat([torch.stack(states), torch.ones(len(states), 1, dtype=torch.float64)], dim=1)
    solution = np.linalg.lstsq(inputs.numpy(), wanted.numpy(), rcond=None)[0]
    with torch.no_grad():
        model.joint.joint_net[2].weight.copy_(torch.tensor(solution[:-1].T, dtype=torch.float32))
        model.joint.joint_net[2].bias.copy_(torch.tensor(solution[-1], dtype=torch.float32))


def decoder_quantised(w, state_dict, shape):
    """The weights with every matrix of the prediction network and the joint quantised to 8 bits per
    output row as well (the runtime's 8-bit path does so for those with a multiple of 32 columns)."""
    wq = dict(w)
    names = ["joint.pred.weight", "joint.enc.weight", "joint.joint_net.2.weight"]
    names += [f"decoder.prediction.dec_rnn.lstm.weight_{kind}_l{layer}"
              for layer in range(shape["pred_layers"]) for kind in ("ih", "hh")]
    for name in names:
        wq[name] = quantise_rows(state_dict[name]).to(torch.float64)
    return wq


def say_decode(encoded, w, shape, vocab, streaming, activations_q8=False):
    """(tokens, smallest token margin, smallest duration margin) of greedy decoding, optionally
    with the decoder's inputs quantised to 8 bits per block of 32."""
    global DECODER_ACTIVATION_BLOCK
    DECODER_ACTIVATION_BLOCK = 32 if activations_q8 else None
    try:
        if streaming:
            decoder = RnntGreedy(w, shape, vocab)
            return decoder.decode(encoded)[0], decoder.margin, float("inf")
        tokens, _, _, margins = tdt_greedy(encoded, w, shape, vocab)
        return tokens, margins["token"], margins["duration"]
    finally:
        DECODER_ACTIVATION_BLOCK = None


def say_check(what, encoded, w, wq, shape, vocab, streaming, tokens, processor):
    """Fail unless the float64 decode and the 8-bit one (weights and the decoder's activations) both
    give exactly `tokens` with every decision won by at least SAY_MIN_MARGIN."""
    runs = [("float64", w, False)] + ([("8-bit", wq, True)] if wq is not None else [])
    for name, weights, q8 in runs:
        got, token_margin, duration_margin = say_decode(encoded, weights, shape, vocab, streaming, q8)
        if got != tokens:
            raise SystemExit(f"--say: the {name} decode of {what} gives {processor.decode(got)!r} "
                             f"({got}), not {processor.decode(tokens)!r} ({tokens})")
        if min(token_margin, duration_margin) < SAY_MIN_MARGIN:
            raise SystemExit(f"--say: the {name} decode of {what} decides by a margin of only "
                             f"{min(token_margin, duration_margin):.2f} (at least {SAY_MIN_MARGIN} needed)")


# ---------------------------------------------------------------------------
# The tokenizer, the YAML and the archive.

def training_text(path):
    """English text Debian carries: the licence texts, ASCII lines only."""
    folder = "/usr/share/common-licenses"
    lines = []
    for name in sorted(os.listdir(folder)):
        full = os.path.join(folder, name)
        if not os.path.isfile(full):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = " ".join(line.split())
                if line and line.isascii():
                    lines.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def train_tokenizer(folder, vocab, streaming):
    """A SentencePiece BPE model as NeMo's tokenizer script trains one (no <s>/</s>, <unk> at 0,
    whitespace kept), with <EOU> and <EOB> as user-defined pieces for the streaming model; plus
    NeMo's vocab.txt ("▁x" -> "x", others "##x", special pieces left out)."""
    text = os.path.join(folder, "text.txt")
    training_text(text)
    prefix = os.path.join(folder, "tokenizer")
    # The model records its training paths: relative ones keep the file the same from run to run.
    options = dict(input="text.txt", model_prefix="tokenizer", vocab_size=vocab, model_type="bpe", character_coverage=1.0,
                   bos_id=-1, eos_id=-1, hard_vocab_limit=False, shuffle_input_sentence=False,
                   remove_extra_whitespaces=False, minloglevel=2, num_threads=1)
    if streaming:
        options["user_defined_symbols"] = ",".join(EOU_PIECES)
    here = os.getcwd()
    os.chdir(folder)
    try:
        spm.SentencePieceTrainer.train(**options)
    finally:
        os.chdir(here)
    special = {"<s>", "</s>", "<pad>", "<unk>"} | (set(EOU_PIECES) if streaming else set())
    tokens = []
    with open(prefix + ".vocab", encoding="utf-8") as f:
        for line in f:
            piece = line.split("\t")[0]
            if piece in special:
                continue
            token = piece[1:] if piece.startswith("\u2581") else "##" + piece
            tokens.append(token if token else piece[0])
    with open(os.path.join(folder, "vocab.txt"), "w", encoding="utf-8") as f:
        f.writelines(token + "\n" for token in tokens)
    os.remove(text)
    processor = spm.SentencePieceProcessor(model_file=prefix + ".model")
    return processor


def model_config(shape, vocabulary, streaming, names, interpolations):
    """model_config.yaml with the keys and structure of NVIDIA's published configs (FastConformer
    TDT, or cache-aware FastConformer RNN-T). NeMo saves it with interpolations resolved; with
    `interpolations` the model_defaults references are kept, as a training config has them."""
    d, vocab = shape["d_model"], len(vocabulary)
    ref = (lambda expression, value: "${" + expression + "}") if interpolations else (lambda expression, value: value)
    durations = shape["durations"]
    defaults = collections.OrderedDict(enc_hidden=ref("encoder.d_model", d), pred_hidden=shape["pred_hidden"],
                                       joint_hidden=shape["joint_hidden"])
    if not streaming:
        defaults["tdt_durations"] = list(durations)
        defaults["num_tdt_durations"] = len(durations)
    dataset = lambda manifest, shuffle: collections.OrderedDict(
        manifest_filepath=manifest, sample_rate=ref("sample_rate", SAMPLE_RATE), batch_size=16, shuffle=shuffle,
        num_workers=8, pin_memory=True, use_start_end_token=False)
    config = collections.OrderedDict()
    config["sample_rate"] = SAMPLE_RATE
    config["compute_eval_loss"] = False
    config["log_prediction"] = True
    config["rnnt_reduction"] = "mean_volume"
    config["skip_nan_grad"] = False
    config["model_defaults"] = defaults
    config["train_ds"] = dataset(None, True)
    config["validation_ds"] = dataset(None, False)
    config["test_ds"] = dataset(None, False)
    config["tokenizer"] = collections.OrderedDict(
        dir=None, type="bpe", model_path="nemo:" + names["model"], vocab_path="nemo:" + names["vocab"],
        spe_tokenizer_vocab="nemo:" + names["spe_vocab"])
    config["preprocessor"] = collections.OrderedDict(
        _target_="nemo.collections.asr.modules.AudioToMelSpectrogramPreprocessor",
        sample_rate=ref("sample_rate", SAMPLE_RATE), normalize="NA" if streaming else "per_feature",
        window_size=WINDOW_SIZE, window_stride=WINDOW_STRIDE, window="hann", features=shape["features"], n_fft=N_FFT,
        log=True, frame_splicing=1, dither=1.0e-05, pad_to=0, pad_value=0.0)
    config["spec_augment"] = collections.OrderedDict(
        _target_="nemo.collections.asr.modules.SpectrogramAugmentation", freq_masks=2, time_masks=10,
        freq_width=27, time_width=0.05)
    config["encoder"] = collections.OrderedDict(
        _target_="nemo.collections.asr.modules.ConformerEncoder", feat_in=ref("preprocessor.features", shape["features"]),
        feat_out=-1, n_layers=shape["n_layers"], d_model=d, use_bias=True, subsampling="dw_striding",
        subsampling_factor=8, subsampling_conv_channels=shape["conv_channels"], causal_downsampling=streaming,
        reduction=None, reduction_position=None, reduction_factor=1, ff_expansion_factor=shape["ff_expansion"],
        self_attention_model="rel_pos", n_heads=shape["n_heads"],
        att_context_size=list(shape["att_context"]) if streaming else [-1, -1],
        att_context_style="chunked_limited" if streaming else "regular", att_context_probs=None,
        xscaling=True, untie_biases=True, pos_emb_max_len=5000, conv_kernel_size=shape["conv_kernel"],
        conv_norm_type="layer_norm" if streaming else "batch_norm",
        conv_context_size="causal" if streaming else None, dropout=0.1, dropout_pre_encoder=0.1, dropout_emb=0.0,
        dropout_att=0.1, stochastic_depth_drop_prob=0.0, stochastic_depth_mode="linear",
        stochastic_depth_start_layer=1)
    config["decoder"] = collections.OrderedDict(
        _target_="nemo.collections.asr.modules.RNNTDecoder", normalization_mode=None, random_state_sampling=False,
        blank_as_pad=True,
        prednet=collections.OrderedDict(pred_hidden=ref("model_defaults.pred_hidden", shape["pred_hidden"]),
                                        pred_rnn_layers=shape["pred_layers"], t_max=None, dropout=0.2),
        vocab_size=vocab)
    joint = collections.OrderedDict(
        _target_="nemo.collections.asr.modules.RNNTJoint", log_softmax=None, preserve_memory=False,
        fuse_loss_wer=True, fused_batch_size=4,
        jointnet=collections.OrderedDict(joint_hidden=ref("model_defaults.joint_hidden", shape["joint_hidden"]),
                                         activation="relu", dropout=0.2,
                                         encoder_hidden=ref("model_defaults.enc_hidden", d),
                                         pred_hidden=ref("model_defaults.pred_hidden", shape["pred_hidden"])))
    if not streaming:
        joint["num_extra_outputs"] = ref("model_defaults.num_tdt_durations", len(durations))
    joint["num_classes"] = vocab
    joint["vocabulary"] = list(vocabulary)
    config["joint"] = joint
    decoding = collections.OrderedDict(strategy="greedy_batch")
    if not streaming:
        decoding["model_type"] = "tdt"
        decoding["durations"] = ref("model_defaults.tdt_durations", list(durations))
    decoding["greedy"] = collections.OrderedDict(max_symbols=shape["max_symbols"])
    decoding["beam"] = collections.OrderedDict(beam_size=2, return_best_hypothesis=False, score_norm=True,
                                               tsd_max_sym_exp=50, alsd_max_target_len=2.0)
    config["decoding"] = decoding
    if streaming:
        config["loss"] = collections.OrderedDict(loss_name="default", warprnnt_numba_kwargs=collections.OrderedDict(
            fastemit_lambda=0.005, clamp=-1.0))
    else:
        config["loss"] = collections.OrderedDict(loss_name="tdt", tdt_kwargs=collections.OrderedDict(
            fastemit_lambda=0.0, clamp=-1.0, durations=ref("model_defaults.tdt_durations", list(durations)),
            sigma=0.02, omega=0.1))
    config["optim"] = collections.OrderedDict(name="adamw", lr=5.0, betas=[0.9, 0.98], weight_decay=0.001)
    config["labels"] = list(vocabulary)
    config["target"] = "nemo.collections.asr.models.rnnt_bpe_models.EncDecRNNTBPEModel"
    config["nemo_version"] = "2.4.0"
    return config


class _OrderedDumper(yaml.SafeDumper):
    pass


_OrderedDumper.add_representer(collections.OrderedDict,
                               lambda dumper, data: dumper.represent_mapping("tag:yaml.org,2002:map", data.items()))


def write_yaml(config, path):
    with open(path, "w", encoding="utf-8") as f:
        yaml.dump(config, f, Dumper=_OrderedDumper, default_flow_style=False, sort_keys=False, allow_unicode=True)


def write_archive(source, target, compressed):
    """The folder as NeMo packs it: tarfile.add(folder, arcname="."), so members are "." and
    "./<name>" in sorted order; gzip-compressed for the old format."""

    def normalise(info):
        info.mtime = FIXED_MTIME
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        return info

    if not compressed:
        with tarfile.open(target, "w:") as tar:
            tar.add(source, arcname=".", filter=normalise)
        return
    with open(target, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=FIXED_MTIME) as packed:
        with tarfile.open(fileobj=packed, mode="w:") as tar:
            tar.add(source, arcname=".", filter=normalise)


def add_torch2_entries(path):
    """Rewrite torch.save()'s zip as torch 2.x lays it out (Debian's torch 1.13 writes neither
    entry): "<prefix>/byteorder" ("little") after data.pkl, and ".data/serialization_id" at the
    end; every entry stored, its data aligned to 64 bytes by a padding extra field, as torch does."""
    with zipfile.ZipFile(path) as source:
        entries = [(info.filename, source.read(info.filename)) for info in source.infolist()]
    prefix = entries[0][0].split("/")[0]
    ordered = [entries[0], (prefix + "/byteorder", b"little")] + entries[1:]
    ordered.append((prefix + "/.data/serialization_id", b"%040d" % 1))
    temporary = path + ".new"
    with open(temporary, "wb") as raw, zipfile.ZipFile(raw, "w", zipfile.ZIP_STORED, allowZip64=True) as target:
        for name, data in ordered:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            header = 30 + len(name.encode()) + 4
            padding = (-(raw.tell() + header)) % 64
            info.extra = b"FB" + struct.pack("<H", padding) + b"Z" * padding
            target.writestr(info, data)
    os.replace(temporary, path)


def quantise_rows(weight):
    """Symmetric int8 per output row: scale = max|w| / 127 (float32), q = round-half-even(w / scale)
    clamped to ±127; returns the dequantised float32 matrix."""
    rows = weight.reshape(weight.shape[0], -1).to(torch.float32)
    scale = rows.abs().max(dim=1).values / torch.tensor(127.0, dtype=torch.float32)
    safe = torch.where(scale > 0, scale, torch.ones_like(scale))
    q = torch.clamp(torch.round(rows / safe.unsqueeze(1)), -127, 127)
    q = torch.where(scale.unsqueeze(1) > 0, q, torch.zeros_like(q))
    return (q * scale.unsqueeze(1)).reshape(weight.shape)


def quantised_names(shape):
    """The large matrices the 8-bit path stores as int8: every linear and pointwise convolution of the
    conformer layers, and the subsampling's output projection."""
    names = ["encoder.pre_encode.out.weight"]
    for index in range(shape["n_layers"]):
        p = f"encoder.layers.{index}."
        for leaf in ("feed_forward1.linear1", "feed_forward1.linear2", "feed_forward2.linear1",
                     "feed_forward2.linear2", "self_attn.linear_q", "self_attn.linear_k", "self_attn.linear_v",
                     "self_attn.linear_out", "self_attn.linear_pos", "conv.pointwise_conv1", "conv.pointwise_conv2"):
            names.append(p + leaf + ".weight")
    return names


def read_wav(path):
    with wave.open(path, "rb") as f:
        if f.getnchannels() != 1 or f.getsampwidth() != 2 or f.getframerate() != SAMPLE_RATE:
            raise SystemExit(f"{path}: expected 16 kHz mono 16-bit audio")
        data = f.readframes(f.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0


def write_f32(path, tensor):
    with open(path, "wb") as f:
        f.write(np.ascontiguousarray(np.asarray(tensor, dtype="<f4")).tobytes())


DTYPE_NAMES = {torch.float32: "f32", torch.float64: "f64", torch.float16: "f16", torch.bfloat16: "bf16",
               torch.int64: "i64", torch.int32: "i32", torch.int16: "i16", torch.int8: "i8", torch.uint8: "u8",
               torch.bool: "bool"}


# ---------------------------------------------------------------------------
# Self-checks.

def check(condition, message):
    if not condition:
        raise SystemExit("self-check failed: " + message)
    print("self-check: " + message, file=sys.stderr)


def self_check(out, w, shape, streaming, vocab, cases_audio, state_dict):
    window, fb = w["preprocessor.featurizer.window"].numpy(), w["preprocessor.featurizer.fb"][0].numpy()
    audio = cases_audio[0] if cases_audio else calibration_signal()
    normalize = "NA" if streaming else "per_feature"
    ours = mel_features(audio, window, fb, normalize)
    theirs = mel_features_torch(audio, window, fb, normalize)
    check(ours.shape == theirs.shape and np.max(np.abs(ours - theirs)) < 1e-8,
          f"mel front end equals torch.stft's ({ours.shape[0]} frames, max diff {np.max(np.abs(ours - theirs)):.2e})")

    # NeMo shifts the [queries][2*keys-1] position scores by padding a zero column, reshaping and
    # dropping a row; the index (queries-1) - i + j must pick the same entries, with or without a cache.
    for queries, keys in ((5, 5), (3, 9), (1, 4), (2, 72)):
        raw = torch.randn(2, queries, 2 * keys - 1, dtype=torch.float64)
        shifted = torch.nn.functional.pad(raw, (1, 0)).view(2, -1, queries)[:, 1:].reshape(2, queries, 2 * keys - 1)
        index = rel_shift_indices(queries, keys).unsqueeze(0).expand(2, -1, -1)
        check(torch.equal(torch.gather(raw, 2, index), shifted[:, :, :keys]),
              f"relative shift index equals the pad-and-reshape shift ({queries} queries, {keys} keys)")

    # The explicit convolutions and LSTM against torch's own layers.
    g = torch.Generator().manual_seed(7)
    x = torch.randn(1, 23, 30, dtype=torch.float64, generator=g)
    for causal in (False, True):
        name = "encoder.pre_encode.conv.0"
        ours_conv = strided_conv(x, w[name + ".weight"], w[name + ".bias"], causal)
        padded = torch.nn.functional.pad(x, (2, 1, 2, 1)) if causal else torch.nn.functional.pad(x, (1, 1, 1, 1))
        torch_conv = torch.nn.functional.conv2d(padded.unsqueeze(0), w[name + ".weight"], w[name + ".bias"], stride=2)[0]
        check(torch.allclose(ours_conv, torch_conv, rtol=0, atol=1e-12),
              f"subsampling convolution equals torch's conv2d ({'causal' if causal else 'centred'} padding)")
    tokens = [3, 17, 17, 0, vocab - 1]
    predictor = Predictor(w, shape, vocab)
    outputs = [predictor.projected]
    for token in tokens:
        predictor.feed(token)
        outputs.append(predictor.projected)
    lstm = torch.nn.LSTM(shape["pred_hidden"], shape["pred_hidden"], num_layers=shape["pred_layers"]).double()
    lstm.load_state_dict({k[len("decoder.prediction.dec_rnn.lstm."):]: v for k, v in w.items()
                          if k.startswith("decoder.prediction.dec_rnn.lstm.")})
    inputs = w["decoder.prediction.embed.weight"][[vocab] + tokens].unsqueeze(1)
    with torch.no_grad():
        torch_out = linear(lstm(inputs)[0][:, 0], w, "joint.pred")
    check(torch.allclose(torch.stack(outputs), torch_out, rtol=0, atol=1e-12),
          "prediction network equals torch's LSTM over a token sequence")
    frames = torch.randn(11, shape["d_model"], dtype=torch.float64, generator=g)
    ours_module, _ = conv_module(frames, w, "encoder.layers.0.conv.", shape["conv_kernel"], streaming)
    p = "encoder.layers.0.conv."
    y = torch.nn.functional.glu(torch.nn.functional.conv1d(frames.T.unsqueeze(0), w[p + "pointwise_conv1.weight"],
                                                           w[p + "pointwise_conv1.bias"]), dim=1)
    before = shape["conv_kernel"] - 1 if streaming else (shape["conv_kernel"] - 1) // 2
    after = 0 if streaming else before
    y = torch.nn.functional.conv1d(torch.nn.functional.pad(y, (before, after)), w[p + "depthwise_conv.weight"],
                                   w[p + "depthwise_conv.bias"], groups=shape["d_model"])
    if streaming:
        y = torch.nn.functional.layer_norm(y.transpose(1, 2), (shape["d_model"],), w[p + "batch_norm.weight"],
                                           w[p + "batch_norm.bias"], NORM_EPS).transpose(1, 2)
    else:
        y = torch.nn.functional.batch_norm(y, w[p + "batch_norm.running_mean"], w[p + "batch_norm.running_var"],
                                           w[p + "batch_norm.weight"], w[p + "batch_norm.bias"], False, 0.0, NORM_EPS)
    y = torch.nn.functional.conv1d(torch.nn.functional.silu(y), w[p + "pointwise_conv2.weight"], w[p + "pointwise_conv2.bias"])
    check(torch.allclose(ours_module, y[0].T, rtol=0, atol=1e-12),
          "convolution module equals torch's glu, conv1d, " + ("layer_norm" if streaming else "batch_norm") + " and silu")

    with tarfile.open(os.path.join(out, "model.nemo")) as tar:
        names = tar.getnames()
        check(names[0] == "." and all(n.startswith("./") for n in names[1:]), "archive members are . and ./<name>")
        member = tar.extractfile("./model_weights.ckpt").read()
    loaded = torch.load(io.BytesIO(member))
    check(list(loaded.keys()) == list(state_dict.keys()) and all(torch.equal(loaded[k], state_dict[k]) for k in loaded),
          f"model_weights.ckpt reads back ({len(loaded)} tensors)")

    if streaming:
        # Every way the last chunk can fall (16 mel frames a chunk after the first 9).
        mel_all = torch.tensor(mel_features(audio, window, fb, "NA"), dtype=torch.float64)
        worst, shortest = 0.0, None
        for frames_in in range(mel_all.shape[0] - 16, mel_all.shape[0] + 1):
            mel = mel_all[:frames_in]
            whole = encoder_forward(mel, w, shape, True)
            streamed, chunks = encoder_streamed(mel, w, shape)
            frames = streamed.shape[0]
            if frames < whole.shape[0] - 1 or sum(c[0] for c in chunks) < frames_in - 7:
                raise SystemExit(f"self-check failed: {frames_in} mel frames streamed to {frames} of "
                                 f"{whole.shape[0]} encoder frames")
            worst = max(worst, float((whole[:frames] - streamed).abs().max()))
        check(worst < 1e-9, f"streamed encoder equals the whole utterance under the limited context, "
                            f"for every length of the last chunk (max diff {worst:.2e})")


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="folder for model.nemo, reference.json and the .f32 outputs")
    parser.add_argument("--shape", choices=["tiny", "real"], default="tiny",
                        help="the tests' small shape, or the published model's (benchmarks)")
    parser.add_argument("--seed", type=int, default=1, help="the random weights' seed")
    parser.add_argument("--streaming", action="store_true",
                        help="the cache-aware end-of-utterance model in place of the offline TDT model")
    parser.add_argument("--audio", action="append", default=[], metavar="NAME=WAV",
                        help="16 kHz mono 16-bit speech to compute the reference outputs of, as case NAME")
    parser.add_argument("--int8-reference", action="store_true",
                        help="also the encoder output with the large matrices quantised to int8 per row")
    parser.add_argument("--compressed", action="store_true", help="gzip the tar, as NeMo's old checkpoints")
    parser.add_argument("--torch2-entries", action="store_true",
                        help="add the byteorder and serialization_id entries torch 2.x writes into the weights' zip")
    parser.add_argument("--yaml-interpolations", action="store_true",
                        help="keep ${model_defaults.*} references in the YAML (NeMo's saved files resolve them)")
    parser.add_argument("--eou-bias", type=float, default=None,
                        help="(--streaming) add this to the <EOU> output's bias so the model emits it")
    parser.add_argument("--say", metavar="TEXT", default=None,
                        help="set the decoder so that any input of 0.5 s or more decodes to TEXT (as the tokenizer "
                             "encodes it; with --streaming followed by <EOU>), then only blanks")
    parser.add_argument("--self-check", action="store_true",
                        help="check the reference against torch's own layers and read the archive back")
    args = parser.parse_args()

    # The tiny shape's tensors are far too small for threads to pay; the real shape's are worth a few.
    torch.set_num_threads(1 if args.shape == "tiny" else min(4, os.cpu_count() or 1))
    streaming = args.streaming
    if args.say is not None and args.eou_bias is not None:
        parser.error("--say sets the <EOU> decision itself; leave out --eou-bias")
    shape = dict(SHAPES[(args.shape, streaming)])
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".nemo-", dir=args.out)
    try:
        tokenizer_dir = os.path.join(work, "tokenizer")
        os.makedirs(tokenizer_dir)
        processor = train_tokenizer(tokenizer_dir, shape["vocab"], streaming)
        vocabulary = [processor.id_to_piece(i) for i in range(processor.get_piece_size())]
        vocab = len(vocabulary)

        torch.manual_seed(args.seed)
        model = Transducer(shape, vocab, streaming)
        fill_weights(model, shape, args.seed, vocab)
        calibrate_joint(model, shape, vocab, streaming, args.seed)
        if streaming and args.eou_bias is not None:
            with torch.no_grad():
                model.joint.joint_net[2].bias[processor.piece_to_id("<EOU>")] += args.eou_bias
        say_tokens = None
        if args.say is not None:
            say_tokens = processor.encode(args.say)
            if streaming:
                say_tokens.append(processor.piece_to_id("<EOU>"))
            if not say_tokens:
                parser.error("--say needs a text that gives at least one token")
            say_weights(model, shape, vocab, say_tokens, streaming, args.seed)
        state_dict = model.state_dict()
        if say_tokens is not None:
            # Before anything is written: the decoder says the text over SAY_FRAMES + 1 frames of any
            # encoder output, in float64 and with the decoder in 8 bits.
            w_say = {k: v.detach().to(torch.float64) for k, v in state_dict.items() if v.is_floating_point()}
            frames = torch.randn(SAY_FRAMES + 1, shape["d_model"], dtype=torch.float64,
                                 generator=torch.Generator().manual_seed(args.seed))
            say_check(f"{SAY_FRAMES + 1} frames", frames, w_say, decoder_quantised(w_say, state_dict, shape),
                      shape, vocab, streaming, say_tokens, processor)
            del w_say

        # The folder NeMo packs: its config, the weights and the tokenizer files under unique names.
        pack = os.path.join(work, "pack")
        os.makedirs(pack)
        rng = random.Random(args.seed)
        names = {}
        for key, source in (("model", "tokenizer.model"), ("vocab", "vocab.txt"), ("spe_vocab", "tokenizer.vocab")):
            names[key] = "%032x_%s" % (rng.getrandbits(128), source)
            shutil.copyfile(os.path.join(tokenizer_dir, source), os.path.join(pack, names[key]))
        write_yaml(model_config(shape, vocabulary, streaming, names, args.yaml_interpolations),
                   os.path.join(pack, "model_config.yaml"))
        torch.save(state_dict, os.path.join(pack, "model_weights.ckpt"))
        if args.torch2_entries:
            add_torch2_entries(os.path.join(pack, "model_weights.ckpt"))
        for name in os.listdir(pack):
            os.utime(os.path.join(pack, name), (FIXED_MTIME, FIXED_MTIME))
        write_archive(pack, os.path.join(args.out, "model.nemo"), args.compressed)

        reference = collections.OrderedDict()
        reference["model"] = "model.nemo"
        reference["architecture"] = "parakeet-realtime-eou" if streaming else "parakeet-tdt"
        reference["shape"] = args.shape
        reference["seed"] = args.seed
        blank = vocab
        reference["config"] = collections.OrderedDict(
            features=shape["features"], nLayers=shape["n_layers"], dModel=shape["d_model"], nHeads=shape["n_heads"],
            subsamplingConvChannels=shape["conv_channels"], subsamplingFactor=8, ffExpansionFactor=shape["ff_expansion"],
            convKernelSize=shape["conv_kernel"], predHidden=shape["pred_hidden"], predRnnLayers=shape["pred_layers"],
            jointHidden=shape["joint_hidden"], vocabSize=vocab, blankId=blank, durations=shape["durations"],
            maxSymbols=shape["max_symbols"], normalize="NA" if streaming else "per_feature",
            attContextSize=shape.get("att_context", [-1, -1]), causal=streaming,
            jointOutputs=vocab + 1 + len(shape["durations"]))
        if streaming:
            reference["config"]["eouId"] = processor.piece_to_id("<EOU>")
            reference["config"]["eobId"] = processor.piece_to_id("<EOB>")
        reference["tokenizer"] = names
        reference["tensors"] = [collections.OrderedDict(name=k, dtype=DTYPE_NAMES[v.dtype], shape=list(v.shape))
                                for k, v in state_dict.items()]
        if args.int8_reference:
            reference["quantizedTensors"] = quantised_names(shape)
        if say_tokens is not None:
            reference["say"] = collections.OrderedDict(text=args.say, tokens=say_tokens,
                                                       decoded=processor.decode(say_tokens))

        # The float64 copy of the weights (twice the checkpoint's size) only when something is computed.
        needed = args.audio or args.self_check
        w = {k: v.detach().to(torch.float64) if v.is_floating_point() else v
             for k, v in state_dict.items()} if needed else {}
        if args.int8_reference and needed:
            wq = dict(w)
            for name in quantised_names(shape):
                wq[name] = quantise_rows(state_dict[name]).to(torch.float64)
        if say_tokens is not None and needed:
            w_say_q8 = decoder_quantised(wq if args.int8_reference and needed else w, state_dict, shape)
        cases = collections.OrderedDict()
        cases_audio = []
        window = state_dict["preprocessor.featurizer.window"].double().numpy()
        fb = state_dict["preprocessor.featurizer.fb"][0].double().numpy()
        for item in args.audio:
            name, _, path = item.partition("=")
            if not name or not path:
                raise SystemExit(f"--audio takes NAME=WAV, not {item!r}")
            audio = read_wav(path)
            cases_audio.append(audio)
            mel_np = mel_features(audio, window, fb, "NA" if streaming else "per_feature")
            mel = torch.tensor(mel_np, dtype=torch.float64)
            write_f32(os.path.join(args.out, name + ".mel.f32"), mel_np)
            encoded = encoder_forward(mel, w, shape, streaming)
            write_f32(os.path.join(args.out, name + ".encoder.f32"), encoded.numpy())
            case = collections.OrderedDict(samples=len(audio), melFrames=mel.shape[0], encoderFrames=encoded.shape[0])
            if streaming:
                decoder = RnntGreedy(w, shape, vocab)
                tokens, frames = decoder.decode(encoded)
                case.update(tokens=tokens, frames=frames, text=processor.decode(tokens),
                            minTokenMargin=decoder.margin)
                streamed, chunks = encoder_streamed(mel, w, shape)
                write_f32(os.path.join(args.out, name + ".stream-encoder.f32"), streamed.numpy())
                stream_decoder = RnntGreedy(w, shape, vocab)
                chunk_list, first = [], 0
                for mel_frames, encoder_frames in chunks:
                    chunk_tokens, _ = stream_decoder.decode(streamed[first:first + encoder_frames], first)
                    chunk_list.append(collections.OrderedDict(melFrames=mel_frames, encoderFrames=encoder_frames,
                                                              tokens=chunk_tokens))
                    first += encoder_frames
                case["streamEncoderFrames"] = streamed.shape[0]
                case["chunks"] = chunk_list
                case["eouFrames"] = [f for t, f in zip(tokens, frames) if t == reference["config"]["eouId"]]
            else:
                tokens, frames, durations, margins = tdt_greedy(encoded, w, shape, vocab)
                case.update(tokens=tokens, durations=durations, frames=frames, text=processor.decode(tokens),
                            minTokenMargin=margins["token"], minDurationMargin=margins["duration"],
                            classicGreedyAgrees=tdt_greedy_classic(encoded, w, shape, vocab) == tokens)
            if args.int8_reference:
                encoded_q = encoder_forward(mel, wq, shape, streaming)
                write_f32(os.path.join(args.out, name + ".encoder-q8.f32"), encoded_q.numpy())
                case["q8MaxAbsDifference"] = float((encoded_q - encoded).abs().max())
                case["q8RelativeRms"] = float((encoded_q - encoded).norm() / encoded.norm())
                if streaming:
                    case["tokensQ8"] = RnntGreedy(w, shape, vocab).decode(encoded_q)[0]
                else:
                    case["tokensQ8"] = tdt_greedy(encoded_q, w, shape, vocab)[0]
            if say_tokens is not None:
                say_check(f"{name} ({path})", encoded, w, None, shape, vocab, streaming, say_tokens, processor)
                say_check(f"{name} ({path}, 8-bit encoder)", encoded_q if args.int8_reference else encoded,
                          w_say_q8, w_say_q8, shape, vocab, streaming, say_tokens, processor)
            cases[name] = case
        reference["cases"] = cases
        with open(os.path.join(args.out, "reference.json"), "w", encoding="utf-8") as f:
            json.dump(reference, f, indent=1, ensure_ascii=False)
            f.write("\n")

        if args.self_check:
            self_check(args.out, w, shape, streaming, vocab, cases_audio, state_dict)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
