"""Tiny models with the input and output names and shapes of the real ones,
for the tests: the audio model is the mean over frames of the log-mel matrix
times a fixed 64 x 512 matrix (written beside it as little-endian float32, so
the test can compute the expected embedding). Usage: make_tiny_models.py DIR"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper, save


def audio_model(out_dir):
    rng = np.random.default_rng(7)
    weights = rng.standard_normal((64, 512)).astype(np.float32) / 8.0
    weights.astype("<f4").tofile(os.path.join(out_dir, "audio_weights.f32"))
    graph = helper.make_graph(
        [
            helper.make_node("ReduceMean", ["input_features"], ["pooled"], axes=[2], keepdims=0),
            helper.make_node("Reshape", ["pooled", "flat_shape"], ["flat"]),
            helper.make_node("MatMul", ["flat", "weights"], ["audio_embeds"]),
        ],
        "tiny_audio",
        [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, [1, 1, "frames", 64])],
        [helper.make_tensor_value_info("audio_embeds", TensorProto.FLOAT, [1, 512])],
        [numpy_helper.from_array(weights, "weights"),
         numpy_helper.from_array(np.array([1, 64], dtype=np.int64), "flat_shape")],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    save(model, os.path.join(out_dir, "audio_model_quantized.onnx"))


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    audio_model(sys.argv[1])
