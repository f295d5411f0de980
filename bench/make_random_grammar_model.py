#!/usr/bin/python3
"""Writes an encoder-decoder pair of the grammar model's real shape with random weights.

    make_random_grammar_model.py FOLDER [--layers 8] [--vocab 32128]

The shape is that of a small T5 text-editing model: model width 512, 6 heads of 64, gated
feed-forward of 1024, 8 encoder and 8 decoder layers, 32,128 logits. Weights are float32 (the
published model is int8, so this one does more arithmetic per step, not less). The relative
position bias is left out; masks are applied as in the real model (padding and causal).
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

D_MODEL, HEADS, D_KV, D_FF = 512, 6, 64, 1024
INNER = HEADS * D_KV


class Graph:
    def __init__(self, rng):
        self.rng = rng
        self.nodes, self.inits, self.count = [], [], 0

    def name(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def weight(self, shape, scale=0.05):
        n = self.name("w")
        self.inits.append(numpy_helper.from_array((self.rng.standard_normal(shape) * scale).astype(np.float32), n))
        return n

    def const(self, array):
        n = self.name("c")
        self.inits.append(numpy_helper.from_array(np.asarray(array), n))
        return n

    def op(self, kind, inputs, **attrs):
        out = self.name(kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], **attrs))
        return out

    def rms_norm(self, x):
        square = self.op("Mul", [x, x])
        mean = self.op("ReduceMean", [square], axes=[-1], keepdims=1)
        root = self.op("Sqrt", [self.op("Add", [mean, self.const(np.float32(1e-6))])])
        return self.op("Mul", [self.op("Div", [x, root]), self.const(np.ones(D_MODEL, np.float32))])

    def heads(self, x, transpose_keys=False):
        shaped = self.op("Reshape", [x, self.const(np.array([1, -1, HEADS, D_KV], np.int64))])
        return self.op("Transpose", [shaped], perm=[0, 2, 3, 1] if transpose_keys else [0, 2, 1, 3])

    def attention(self, x, memory, bias):
        q = self.heads(self.op("MatMul", [x, self.weight([D_MODEL, INNER])]))
        k = self.heads(self.op("MatMul", [memory, self.weight([D_MODEL, INNER])]), transpose_keys=True)
        v = self.heads(self.op("MatMul", [memory, self.weight([D_MODEL, INNER])]))
        scores = self.op("Add", [self.op("MatMul", [q, k]), bias])
        mixed = self.op("MatMul", [self.op("Softmax", [scores], axis=-1), v])
        joined = self.op("Reshape", [self.op("Transpose", [mixed], perm=[0, 2, 1, 3]),
                                     self.const(np.array([1, -1, INNER], np.int64))])
        return self.op("MatMul", [joined, self.weight([INNER, D_MODEL])])

    def feed_forward(self, x):
        gate = self.op("MatMul", [x, self.weight([D_MODEL, D_FF])])
        gelu = self.op("Mul", [gate, self.op("Sigmoid", [self.op("Mul", [gate, self.const(np.float32(1.702))])])])
        lin = self.op("MatMul", [x, self.weight([D_MODEL, D_FF])])
        return self.op("MatMul", [self.op("Mul", [gelu, lin]), self.weight([D_FF, D_MODEL])])

    def padding_bias(self, mask):
        as_float = self.op("Cast", [mask], to=TensorProto.FLOAT)
        blocked = self.op("Sub", [self.const(np.float32(1.0)), as_float])
        scaled = self.op("Mul", [blocked, self.const(np.float32(-1e9))])
        return self.op("Reshape", [scaled, self.const(np.array([1, 1, 1, -1], np.int64))])


def save(graph, inputs, outputs, name, path):
    model = helper.make_model(helper.make_graph(graph.nodes, name, inputs, outputs, graph.inits),
                              opset_imports=[helper.make_opsetid("", 17)], producer_name="sorvane-bench")
    model.ir_version = 8
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def encoder(rng, layers, vocab, path):
    g = Graph(rng)
    x = g.op("Gather", [g.weight([vocab, D_MODEL], 1.0), "input_ids"], axis=0)
    bias = g.padding_bias("attention_mask")
    for _ in range(layers):
        n = g.rms_norm(x)
        x = g.op("Add", [x, g.attention(n, n, bias)])
        x = g.op("Add", [x, g.feed_forward(g.rms_norm(x))])
    g.nodes.append(helper.make_node("Identity", [g.rms_norm(x)], ["last_hidden_state"]))
    save(g, [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
             helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])],
         [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", D_MODEL])], "encoder", path)


def decoder(rng, layers, vocab, path):
    g = Graph(rng)
    x = g.op("Gather", [g.weight([vocab, D_MODEL], 1.0), "decoder_input_ids"], axis=0)
    cross_bias = g.padding_bias("encoder_attention_mask")
    # Causal: position i sees positions up to i.
    k = g.op("Gather", [g.op("Shape", ["decoder_input_ids"]), g.const(np.int64(1))], axis=0)
    square = g.op("Concat", [g.op("Unsqueeze", [k, g.const(np.array([0], np.int64))]),
                             g.op("Unsqueeze", [k, g.const(np.array([0], np.int64))])], axis=0)
    ones = g.op("ConstantOfShape", [square], value=numpy_helper.from_array(np.array([1.0], np.float32)))
    lower = g.op("Trilu", [ones], upper=0)
    self_bias = g.op("Mul", [g.op("Sub", [g.const(np.float32(1.0)), lower]), g.const(np.float32(-1e9))])
    for _ in range(layers):
        n = g.rms_norm(x)
        x = g.op("Add", [x, g.attention(n, n, self_bias)])
        x = g.op("Add", [x, g.attention(g.rms_norm(x), "encoder_hidden_states", cross_bias)])
        x = g.op("Add", [x, g.feed_forward(g.rms_norm(x))])
    g.nodes.append(helper.make_node("MatMul", [g.rms_norm(x), g.weight([D_MODEL, vocab])], ["logits"]))
    save(g, [helper.make_tensor_value_info("decoder_input_ids", TensorProto.INT64, [1, "k"]),
             helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "n", D_MODEL]),
             helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "n"])],
         [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "k", vocab])], "decoder", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--layers", type=int, default=8)
    parser.add_argument("--vocab", type=int, default=32128)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    rng = np.random.default_rng(7)
    encoder(rng, args.layers, args.vocab, os.path.join(args.folder, "encoder_model.onnx"))
    decoder(rng, args.layers, args.vocab, os.path.join(args.folder, "decoder_model.onnx"))


if __name__ == "__main__":
    main()
