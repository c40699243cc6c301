#!/usr/bin/python3
"""Writes the `.nemo` files the checkpoint reader's tests read.

Usage: checkpoint_fixture.py <folder> [<marker path>]

Real checkpoints are written the way NeMo writes them: the state dict with
torch.save (PyTorch's zip container with its pickle), model_config.yaml and
the tokenizer files under random-hex names in one folder, tarred with
tarfile.open(path, "w:") and add(folder, arcname=".") (and "w:gz" as older
NeMo versions did). Damaged ones are the same files cut, patched or
replaced. `reference.json` holds what the reader must find in the good one:
each tensor's name, dtype, shape, strides and bytes in hex.

The hostile pickles name `os.system` and `builtins.eval` on a command that
would create <marker path>; the test checks that it never appears.
"""

import collections
import io
import json
import os
import struct
import sys
import tarfile
import tempfile
import zipfile

import torch

CONFIG = """\
sample_rate: 16000
target: nemo.collections.asr.models.rnnt_bpe_models.EncDecRNNTBPEModel
model_defaults:
  enc_hidden: 16
  pred_hidden: 12
  joint_hidden: 12
  tdt_durations:
  - 0
  - 1
  - 2
  - 3
  - 4
  num_tdt_durations: 5
tokenizer:
  dir: null
  type: bpe
  model_path: nemo:{hex}_tokenizer.model
  vocab_path: nemo:{hex}_vocab.txt
  spe_tokenizer_vocab: nemo:{hex}_tokenizer.vocab
preprocessor:
  _target_: nemo.collections.asr.modules.AudioToMelSpectrogramPreprocessor
  sample_rate: ${{sample_rate}}
  normalize: per_feature
  window_size: 0.025
  window_stride: 0.01
  window: hann
  features: 8
  n_fft: 512
  log: true
  frame_splicing: 1
  dither: 1.0e-05
  pad_to: 0
  pad_value: 0.0
encoder:
  _target_: nemo.collections.asr.modules.ConformerEncoder
  feat_in: ${{preprocessor.features}}
  feat_out: -1
  n_layers: 2
  d_model: ${{model_defaults.enc_hidden}}
  use_bias: false
  subsampling: dw_striding
  subsampling_factor: 8
  subsampling_conv_channels: 8
  causal_downsampling: false
  ff_expansion_factor: 4
  self_attention_model: rel_pos
  n_heads: 2
  att_context_size:
  - -1
  - -1
  att_context_style: regular
  xscaling: true
  untie_biases: true
  pos_emb_max_len: 5000
  conv_kernel_size: 9
  conv_norm_type: batch_norm
  conv_context_size: null
  dropout: 0.1
decoder:
  _target_: nemo.collections.asr.modules.RNNTDecoder
  normalization_mode: null
  random_state_sampling: false
  blank_as_pad: true
  prednet:
    pred_hidden: ${{model_defaults.pred_hidden}}
    pred_rnn_layers: 1
    t_max: null
    dropout: 0.2
  vocab_size: 4
joint:
  _target_: nemo.collections.asr.modules.RNNTJoint
  log_softmax: null
  preserve_memory: false
  fuse_loss_wer: true
  fused_batch_size: 4
  jointnet:
    joint_hidden: ${{model_defaults.joint_hidden}}
    activation: relu
    dropout: 0.2
    encoder_hidden: ${{model_defaults.enc_hidden}}
    pred_hidden: ${{model_defaults.pred_hidden}}
  num_classes: 4
  vocabulary:
  - <unk>
  - ▁the
  - s
  - ','
  num_extra_outputs: ${{model_defaults.num_tdt_durations}}
decoding:
  strategy: greedy_batch
  model_type: tdt
  durations: ${{model_defaults.tdt_durations}}
  greedy:
    max_symbols: 10
"""

HEX = "0b6e5a4f1d2c43a8b9e7f6d5c4b3a291"


def state_dict():
    torch.manual_seed(7)
    sd = collections.OrderedDict()
    sd["preprocessor.featurizer.window"] = torch.hann_window(400, periodic=False)
    sd["preprocessor.featurizer.fb"] = torch.rand(1, 8, 257)
    weight = torch.randn(16, 8)
    sd["encoder.pre_encode.out.weight"] = weight
    # A view into another tensor's storage: a row of it, at an offset.
    sd["encoder.pre_encode.row"] = weight[3]
    sd["encoder.layers.0.norm_out.weight"] = torch.randn(16).half()
    sd["encoder.layers.0.norm_out.bias"] = torch.randn(16).to(torch.bfloat16)
    sd["encoder.layers.0.conv.batch_norm.num_batches_tracked"] = torch.tensor(5, dtype=torch.int64)
    sd["decoder.prediction.embed.weight"] = torch.randn(5, 12, dtype=torch.float64)
    sd["joint.ids"] = torch.arange(-3, 3, dtype=torch.int32)
    sd["joint.short"] = torch.arange(-2, 2, dtype=torch.int16)
    sd["joint.char"] = torch.arange(-2, 2, dtype=torch.int8)
    sd["joint.byte"] = torch.arange(0, 250, 50, dtype=torch.uint8)
    sd["joint.mask"] = torch.tensor([True, False, True])
    sd["joint.empty"] = torch.zeros(0, 3)
    sd._metadata = collections.OrderedDict([("", {"version": 1}), ("encoder", {"version": 1})])
    return sd


def raw(tensor):
    tensor = tensor.contiguous()
    if tensor.dtype in (torch.float16, torch.bfloat16):
        tensor = tensor.view(torch.int16)
    return tensor.numpy().tobytes().hex()


def write_reference(folder, sd):
    tensors = []
    for name, tensor in sd.items():
        tensors.append({
            "name": name,
            "dtype": str(tensor.dtype).replace("torch.", ""),
            "shape": list(tensor.shape),
            "strides": list(tensor.stride()),
            "hex": raw(tensor),
        })
    with open(os.path.join(folder, "reference.json"), "w") as out:
        json.dump({"tensors": tensors, "tokenizer": HEX + "_tokenizer.model"}, out)


def nemo(path, weights, config=None, mode="w:", extra=None):
    """A .nemo file as NeMo's SaveRestoreConnector writes one."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "model_config.yaml"), "w") as out:
            out.write(config if config is not None else CONFIG.format(hex=HEX))
        with open(os.path.join(folder, "model_weights.ckpt"), "wb") as out:
            out.write(weights)
        for suffix, text in (("_tokenizer.model", b"\x0a\x0bsentencepiece"), ("_vocab.txt", b"<unk>\n"),
                             ("_tokenizer.vocab", b"<unk>\t0\n")):
            with open(os.path.join(folder, HEX + suffix), "wb") as out:
                out.write(text)
        for name, data in (extra or {}).items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        with tarfile.open(path, mode) as tar:
            tar.add(folder, arcname=".")


def saved(sd):
    buffer = io.BytesIO()
    torch.save(sd, buffer)
    return buffer.getvalue()


def zip_with(pickle_bytes, storages=None, compress=False, prefix="archive"):
    """A checkpoint zip with a pickle of our own (and storages by key)."""
    buffer = io.BytesIO()
    method = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
    with zipfile.ZipFile(buffer, "w", method) as archive:
        archive.writestr(prefix + "/data.pkl", pickle_bytes)
        for key, data in (storages or {}).items():
            archive.writestr(prefix + "/data/" + key, data)
        archive.writestr(prefix + "/version", b"3\n")
    return buffer.getvalue()


def hostile_pickle(module, name, marker):
    # module.name("touch <marker>") through REDUCE, as a pickle would run it.
    command = ("touch " + marker).encode()
    return (b"\x80\x02c" + module.encode() + b"\n" + name.encode() + b"\n"
            + b"X" + struct.pack("<I", len(command)) + command + b"\x85R.")


def patch_tar_size(path, member, size):
    """Makes the header of `member` claim `size` bytes (checksum renewed)."""
    with tarfile.open(path, "r:") as tar:
        offset = tar.getmember(member).offset
    with open(path, "r+b") as out:
        out.seek(offset)
        header = bytearray(out.read(512))
        header[124:136] = b"%011o\0" % size
        header[148:156] = b" " * 8
        header[148:156] = b"%06o\0 " % sum(header)
        out.seek(offset)
        out.write(header)


def main():
    folder = sys.argv[1]
    marker = sys.argv[2] if len(sys.argv) > 2 else os.path.join(folder, "executed")
    os.makedirs(folder, exist_ok=True)
    sd = state_dict()
    weights = saved(sd)
    write_reference(folder, sd)
    path = lambda name: os.path.join(folder, name)

    nemo(path("good.nemo"), weights)
    nemo(path("good-gzip.nemo"), weights, mode="w:gz")
    # The same weights found through their zip64 directory (PyTorch writes
    # one; the plain one's fields say to use it when sizes pass 32 bits).
    zip64 = bytearray(weights)
    end = zip64.rfind(b"PK\x05\x06")
    struct.pack_into("<HHII", zip64, end + 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    nemo(path("zip64.nemo"), bytes(zip64))
    with open(path("model_weights.ckpt"), "wb") as out:
        out.write(weights)

    # Weights that are not what a state dict of contiguous tensors is.
    strided = collections.OrderedDict([("t", torch.randn(3, 4).t())])
    nemo(path("strided.nemo"), saved(strided))
    nemo(path("compressed-entry.nemo"), zip_with(b"\x80\x02}q\x00.", {"0": b"\0" * 64}, compress=True))
    nemo(path("os-system.nemo"), zip_with(hostile_pickle("os", "system", marker)))
    nemo(path("builtins-eval.nemo"), zip_with(hostile_pickle("builtins", "eval", marker)))
    # A class built through NEWOBJ (copyreg's reconstructor is the global).
    nemo(path("other-global.nemo"), zip_with(b"\x80\x02ccopyreg\n_reconstructor\nq\x00."))
    # A persistent id that is not a storage tuple.
    nemo(path("not-a-storage.nemo"), zip_with(b"\x80\x02X\x04\x00\x00\x00evilQ."))
    # An entry of the zip whose size reaches past the end of the weights.
    data = bytearray(zip_with(b"\x80\x02}q\x00.", {"0": b"\0" * 64}))
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        name_length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + name_length].endswith(b"/data/0"):
            struct.pack_into("<II", data, at + 20, 0x7FFFFFF0, 0x7FFFFFF0)
        at = data.find(b"PK\x01\x02", at + 4)
    nemo(path("zip-size-past-end.nemo"), bytes(data))
    # A pickle bomb: lists nested a hundred thousand deep.
    depth = 100000
    nemo(path("deep-nesting.nemo"), zip_with(b"\x80\x02" + b"]" * depth + b"a" * (depth - 1) + b"."))
    # A memo of two million entries.
    memo = b"".join(b"r" + struct.pack("<I", i) for i in range(2_000_000))
    nemo(path("huge-memo.nemo"), zip_with(b"\x80\x02N" + memo + b"."))

    # Archives that are not what NeMo writes.
    nemo(path("endless-member.nemo"), weights)
    patch_tar_size(path("endless-member.nemo"), "./model_weights.ckpt", 1 << 31)
    with tarfile.open(path("link.nemo"), "w:") as tar:
        info = tarfile.TarInfo("./model_weights.ckpt")
        info.type = tarfile.SYMTYPE
        info.linkname = "/etc/passwd"
        tar.addfile(info)
    with tarfile.open(path("device.nemo"), "w:") as tar:
        info = tarfile.TarInfo("./model_config.yaml")
        info.type = tarfile.CHRTYPE
        info.devmajor, info.devminor = 1, 3
        tar.addfile(info)
    for name, member in (("parent.nemo", "../model_config.yaml"), ("absolute.nemo", "/model_config.yaml")):
        with tarfile.open(path(name), "w:") as tar:
            info = tarfile.TarInfo(member)
            info.size = 4
            tar.addfile(info, io.BytesIO(b"a: 1"))
    with tarfile.open(path("duplicate.nemo"), "w:") as tar:
        for _ in range(2):
            info = tarfile.TarInfo("./model_config.yaml")
            info.size = 4
            tar.addfile(info, io.BytesIO(b"a: 1"))
    with tarfile.open(path("many-members.nemo"), "w:") as tar:
        for i in range(4097):
            tar.addfile(tarfile.TarInfo("./%d" % i), io.BytesIO(b""))
    big = b"# " + b"x" * (16 << 20) + b"\n" + CONFIG.format(hex=HEX).encode()
    nemo(path("big-config.nemo"), weights, config=big.decode())
    with open(path("not-a-tar.nemo"), "wb") as out:
        out.write(b"This is not an archive.\n" * 100)


if __name__ == "__main__":
    main()
