"""Independent log-mel reference for the front-end test: numpy's real FFT,
numpy's reflect padding and the mel filter bank written out from its
definition. Reads little-endian float32 samples from argv[1] and writes the
frames x 64 float32 log-mel matrix to argv[2]."""
import sys

import numpy as np

SR, N_FFT, HOP, BANDS, FMIN, FMAX = 48000, 1024, 480, 64, 50.0, 14000.0


def hz_to_mel(hz):
    hz = np.asanyarray(hz, dtype=np.float64)
    lin = hz / (200.0 / 3)
    log = 15.0 + np.log(np.maximum(hz, 1e-300) / 1000.0) / (np.log(6.4) / 27.0)
    return np.where(hz >= 1000.0, log, lin)


def mel_to_hz(mel):
    mel = np.asanyarray(mel, dtype=np.float64)
    lin = mel * (200.0 / 3)
    log = 1000.0 * np.exp((mel - 15.0) * (np.log(6.4) / 27.0))
    return np.where(mel >= 15.0, log, lin)


def filter_bank():
    freqs = np.linspace(0, SR / 2, N_FFT // 2 + 1)
    edges = mel_to_hz(np.linspace(hz_to_mel(FMIN), hz_to_mel(FMAX), BANDS + 2))
    bank = np.zeros((BANDS, freqs.size))
    for m in range(BANDS):
        lower = (freqs - edges[m]) / (edges[m + 1] - edges[m])
        upper = (edges[m + 2] - freqs) / (edges[m + 2] - edges[m + 1])
        bank[m] = np.maximum(0, np.minimum(lower, upper)) * 2.0 / (edges[m + 2] - edges[m])
    return bank


def log_mel(x):
    padded = np.pad(x.astype(np.float64), N_FFT // 2, mode="reflect")
    window = np.sin(np.pi * np.arange(N_FFT) / N_FFT) ** 2
    frames = 1 + len(x) // HOP
    bank = filter_bank()
    out = np.empty((frames, BANDS), dtype=np.float32)
    for t in range(frames):
        spectrum = np.fft.rfft(padded[t * HOP:t * HOP + N_FFT] * window)
        energy = bank @ (spectrum.real ** 2 + spectrum.imag ** 2)
        out[t] = 10.0 * np.log10(np.maximum(energy, 1e-10))
    return out


if __name__ == "__main__":
    samples = np.fromfile(sys.argv[1], dtype="<f4")
    log_mel(samples).astype("<f4").tofile(sys.argv[2])
