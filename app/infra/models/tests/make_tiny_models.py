"""Tiny models with the input and output names and shapes of the real ones,
for the tests.

  make_tiny_models.py DIR
      the audio model: the mean over frames of the log-mel matrix times a fixed
      64 x 512 matrix (written beside it as little-endian float32, so the test
      can compute the expected embedding)
  make_tiny_models.py text OUT.onnx TABLE.f32 ROWS
      the text model: "text_embeds" [1, 512] is the mean of the TABLE rows
      (ROWS x 512 float32) that "input_ids" [1, n] pick
  make_tiny_models.py encoder OUT.onnx ROWS HIDDEN
      the translator's encoder: "last_hidden_state" [1, n, HIDDEN] holds, per
      source id, the id itself in every place ("attention_mask" is read too)
  make_tiny_models.py decoder OUT.onnx SCRIPT.f32 STEPS TOKENS
      the translator's decoder: at step t (the length of "input_ids") the last
      row of "logits" [1, t, 60716] is row t - 1 of SCRIPT (STEPS x TOKENS
      float32) followed by -1000 for every later id, so the test knows each
      step's logits; the encoder's states and mask must come in (they are
      summed in with weight 0)"""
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


def save_model(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    save(model, path)


def text_model(path, table_path, rows):
    table = np.fromfile(table_path, dtype="<f4").reshape(int(rows), 512)
    graph = helper.make_graph(
        [
            helper.make_node("Gather", ["table", "input_ids"], ["picked"], axis=0),
            helper.make_node("ReduceMean", ["picked"], ["text_embeds"], axes=[1], keepdims=0),
        ],
        "tiny_text",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"])],
        [helper.make_tensor_value_info("text_embeds", TensorProto.FLOAT, [1, 512])],
        [numpy_helper.from_array(table, "table")],
    )
    save_model(graph, path)


def encoder_model(path, rows, hidden):
    rows, hidden = int(rows), int(hidden)
    table = np.repeat(np.arange(rows, dtype=np.float32)[:, None], hidden, axis=1)
    graph = helper.make_graph(
        [
            helper.make_node("Gather", ["table", "input_ids"], ["states"], axis=0),
            helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
            helper.make_node("Unsqueeze", ["mask_f", "last_axis"], ["mask_3d"]),
            helper.make_node("Mul", ["states", "mask_3d"], ["last_hidden_state"]),
        ],
        "tiny_encoder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
         helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", hidden])],
        [numpy_helper.from_array(table, "table"),
         numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis")],
    )
    save_model(graph, path)


VOCAB = 60716


def decoder_model(path, script_path, steps, tokens):
    steps, tokens = int(steps), int(tokens)
    script = np.fromfile(script_path, dtype="<f4").reshape(steps, tokens)
    i64 = lambda name, values: numpy_helper.from_array(np.array(values, dtype=np.int64), name)
    graph = helper.make_graph(
        [
            # t - 1 from the prefix's shape picks the step's row.
            helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
            helper.make_node("Gather", ["ids_shape", "one"], ["t"], axis=0),
            helper.make_node("Sub", ["t", "one"], ["step"]),
            helper.make_node("Gather", ["script", "step"], ["short_row"], axis=0),
            helper.make_node("Pad", ["short_row", "pads", "low"], ["row"], mode="constant"),
            # Weight-0 terms: the states and both masks must be fed.
            helper.make_node("ReduceSum", ["encoder_hidden_states"], ["states_sum"], keepdims=0),
            helper.make_node("Cast", ["encoder_attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
            helper.make_node("ReduceSum", ["mask_f"], ["mask_sum"], keepdims=0),
            helper.make_node("Add", ["states_sum", "mask_sum"], ["fed"]),
            helper.make_node("Mul", ["fed", "zero"], ["nothing"]),
            helper.make_node("Add", ["row", "nothing"], ["last_row"]),
            helper.make_node("Concat", ["one_1", "t", "vocab"], ["out_shape"], axis=0),
            helper.make_node("Expand", ["last_row", "out_shape"], ["logits"]),
        ],
        "tiny_decoder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "t"]),
         helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "n"]),
         helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "n", "h"])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "t", VOCAB])],
        [numpy_helper.from_array(script, "script"), i64("pads", [0, 0, 0, VOCAB - tokens]),
         numpy_helper.from_array(np.array(-1000.0, dtype=np.float32), "low"), i64("one", [1]), i64("one_1", [1]), i64("vocab", [VOCAB]),
         numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")],
    )
    save_model(graph, path)


if __name__ == "__main__":
    if sys.argv[1] == "text":
        text_model(*sys.argv[2:5])
    elif sys.argv[1] == "encoder":
        encoder_model(*sys.argv[2:5])
    elif sys.argv[1] == "decoder":
        decoder_model(*sys.argv[2:6])
    else:
        os.makedirs(sys.argv[1], exist_ok=True)
        audio_model(sys.argv[1])
