#!/usr/bin/python3
"""Writes a tiny encoder-decoder pair with the grammar model's inputs and outputs.

    make_grammar_models.py FOLDER --vocab V [--kind KIND] [--skip P] [--map A:B,...] [--token T]

The encoder hands the token ids through as its hidden states ([1, n, 1] floats). Kinds of
decoder (all answer logits [1, k, V]):
  copy      position j scores the input token at j + P highest (P: --skip, the instruction's
            tokens), or the end token past the input; --map replaces token A by token B
  constant  every position scores token T highest, so decoding never ends by itself
  ties      every score is equal
Kinds that break the interface: renamed-input (the encoder reads "ids"), renamed-output (the
decoder answers "scores"), scalar-logits (the decoder answers one number), int-logits (the
decoder answers int64 scores).
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 17)]


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name))


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="sorvane-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def encoder(kind):
    ids_name = "ids" if kind == "renamed-input" else "input_ids"
    inputs = [helper.make_tensor_value_info(ids_name, TensorProto.INT64, [1, "n"]),
              helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])]
    outputs = [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", 1])]
    nodes = [
        helper.make_node("Mul", [ids_name, "attention_mask"], ["masked"]),
        helper.make_node("Cast", ["masked"], ["as_float"], to=TensorProto.FLOAT),
        const("axis2", np.array([2], dtype=np.int64)),
        helper.make_node("Unsqueeze", ["as_float", "axis2"], ["last_hidden_state"]),
    ]
    return helper.make_graph(nodes, "encoder", inputs, outputs)


def decoder(kind, vocab, skip, mapping, token):
    inputs = [helper.make_tensor_value_info("decoder_input_ids", TensorProto.INT64, [1, "k"]),
              helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "n", "d"]),
              helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "n"])]
    out_name = "scores" if kind == "renamed-output" else "logits"
    if kind == "scalar-logits":
        nodes = [const(out_name, np.array(0.5, dtype=np.float32))]
        outputs = [helper.make_tensor_value_info(out_name, TensorProto.FLOAT, [])]
        return helper.make_graph(nodes, "decoder", inputs, outputs)

    nodes = [
        helper.make_node("Shape", ["decoder_input_ids"], ["shape"]),
        const("one_index", np.array(1, dtype=np.int64)),
        helper.make_node("Gather", ["shape", "one_index"], ["k"], axis=0),
        const("zero", np.array(0, dtype=np.int64)),
        const("step", np.array(1, dtype=np.int64)),
        helper.make_node("Range", ["zero", "k", "step"], ["positions"]),
    ]
    if kind == "copy":
        table = np.arange(vocab, dtype=np.int64)
        for a, b in mapping:
            table[a] = b
        nodes += [
            const("skip", np.array(skip, dtype=np.int64)),
            helper.make_node("Add", ["positions", "skip"], ["source"]),
            const("flat", np.array([-1], dtype=np.int64)),
            helper.make_node("Reshape", ["encoder_hidden_states", "flat"], ["hidden"]),
            helper.make_node("Cast", ["hidden"], ["input_tokens"], to=TensorProto.INT64),
            # Past the input every position reads the end token.
            const("ends", np.ones(2048, dtype=np.int64)),
            helper.make_node("Concat", ["input_tokens", "ends"], ["padded"], axis=0),
            helper.make_node("Gather", ["padded", "source"], ["copied"], axis=0),
            const("table", table),
            helper.make_node("Gather", ["table", "copied"], ["chosen"], axis=0),
        ]
    elif kind in ("constant", "ties", "renamed-input", "renamed-output", "int-logits"):
        chosen_token = token if kind == "constant" else 5
        nodes += [
            const("times_zero", np.array(0, dtype=np.int64)),
            helper.make_node("Mul", ["positions", "times_zero"], ["zeros"]),
            const("token", np.array(chosen_token, dtype=np.int64)),
            helper.make_node("Add", ["zeros", "token"], ["chosen"]),
        ]
    else:
        raise SystemExit("unknown kind " + kind)
    on_off = np.array([0.0, 0.0] if kind == "ties" else [-1.0, 1.0], dtype=np.float32)
    nodes += [
        const("depth", np.array(vocab, dtype=np.int64)),
        const("on_off", on_off),
        helper.make_node("OneHot", ["chosen", "depth", "on_off"], ["rows"], axis=-1),
        const("axis0", np.array([0], dtype=np.int64)),
    ]
    if kind == "int-logits":
        nodes += [helper.make_node("Unsqueeze", ["rows", "axis0"], ["float_logits"]),
                  helper.make_node("Cast", ["float_logits"], [out_name], to=TensorProto.INT64)]
        outputs = [helper.make_tensor_value_info(out_name, TensorProto.INT64, [1, "k", vocab])]
    else:
        nodes += [helper.make_node("Unsqueeze", ["rows", "axis0"], [out_name])]
        outputs = [helper.make_tensor_value_info(out_name, TensorProto.FLOAT, [1, "k", vocab])]
    return helper.make_graph(nodes, "decoder", inputs, outputs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--vocab", type=int, required=True)
    parser.add_argument("--kind", default="copy")
    parser.add_argument("--skip", type=int, default=0)
    parser.add_argument("--map", default="")
    parser.add_argument("--token", type=int, default=5)
    args = parser.parse_args()
    mapping = [tuple(int(x) for x in pair.split(":")) for pair in args.map.split(",") if pair]
    os.makedirs(args.folder, exist_ok=True)
    save(encoder(args.kind), os.path.join(args.folder, "encoder_model.onnx"))
    save(decoder(args.kind, args.vocab, args.skip, mapping, args.token), os.path.join(args.folder, "decoder_model.onnx"))


if __name__ == "__main__":
    main()
