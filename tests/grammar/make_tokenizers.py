#!/usr/bin/python3
"""Writes the tokenizer files that the grammar tests and benchmarks use into a folder.

Every file is generated from a fixed seed, so a run always writes the same bytes. The shapes
follow the tokenizer files of real models: a SentencePiece Unigram model of 32k pieces with a
compiled character map (the size of the grammar model's own file), a byte-fallback Unigram, a
byte-level BPE, SentencePiece-style BPE files with unknown-token fusing and byte fallback, a
WordPiece model, and files that chain the other normalizers and pre-tokenizers.

    make_tokenizers.py FOLDER
"""
import base64
import json
import os
import random
import struct
import sys
import unicodedata

SPACE = "\u2581"


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def letters(ranges):
    out = []
    for a, b in ranges:
        for c in range(a, b + 1):
            ch = chr(c)
            if unicodedata.category(ch)[0] in "LNPS":
                out.append(ch)
    return out


LATIN = letters([(0x61, 0x7A), (0x41, 0x5A), (0x30, 0x39), (0xC0, 0xFF)])
PUNCT = list("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\u00a1\u00bf\u2013\u2014\u2018\u2019\u201c\u201d\u2026")
GREEK = letters([(0x391, 0x3C9)])
CYRILLIC = letters([(0x410, 0x44F)])
CJK = [chr(c) for c in range(0x4E00, 0x4E00 + 600)]
HANGUL = [chr(c) for c in range(0xAC00, 0xAC00 + 300)]
ARABIC = letters([(0x621, 0x64A)])
DEVANAGARI = letters([(0x905, 0x939)])
SYLLABLES = ["th", "e", "an", "in", "er", "on", "re", "at", "en", "nd", "ti", "es", "or", "te", "of", "ed", "is",
             "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha", "as", "ou", "io", "le", "ve", "co", "me", "de",
             "hi", "ri", "ro", "ic", "ne", "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si", "om", "ur", "ca",
             "el", "ta", "la", "ns", "di", "fo", "ho", "pe", "ec", "pr", "no", "ct", "us", "ac", "ot", "il", "tr",
             "ly", "nc", "et", "ut", "ss", "so", "rs", "un", "lo", "wa", "ge", "ie", "wh", "ee", "wi", "em", "ad",
             "ol", "rt", "po", "we", "na", "ul", "ni", "ts", "mo", "ow", "pa", "im", "mi", "ai", "sh", "ir", "su",
             "id", "os", "iv", "ia", "am", "fi", "ci", "vi", "pl", "ig", "tu", "ev", "ld", "ry", "mp", "fe", "bl",
             "ab", "gh", "ty", "op", "wo", "sa", "ay", "ex", "ke", "fr", "oo", "av", "ag", "if", "ap", "gr", "od",
             "bo", "sp", "rd", "do", "uc", "bu", "ei", "ov", "by", "rm", "ep", "tt", "oc", "fa", "ef", "cu", "rn"]


def pseudo_words(rng, count, alphabet_extra=()):
    words = set()
    while len(words) < count:
        n = rng.choice([1, 2, 2, 2, 3, 3, 4, 5, 6, 7])
        w = "".join(rng.choice(SYLLABLES) for _ in range(n))
        if rng.random() < 0.03 and alphabet_extra:
            w += rng.choice(alphabet_extra)
        words.add(w)
    return sorted(words)


# --- the compiled character map (SentencePiece's double-array trie) ------------------------------

def charsmap_rules():
    rules = {}
    for c in list(range(0xA0, 0x2FFF)) + list(range(0x3000, 0x3100)) + list(range(0xFF00, 0xFFEF)) + \
            list(range(0x1D400, 0x1D800)) + list(range(0x3130, 0x3190)) + list(range(0x3200, 0x3400)) + \
            list(range(0xF900, 0xFB50)) + list(range(0xFE30, 0xFE70)) + list(range(0x1F100, 0x1F300)):
        ch = chr(c)
        if unicodedata.category(ch) in ("Cn", "Cs"):
            continue
        n = unicodedata.normalize("NFKC", ch)
        if n != ch:
            rules[ch] = n
    for c in list(range(0x01, 0x09)) + [0x0B] + list(range(0x0E, 0x20)) + [0x7F, 0x200B, 0xFEFF]:
        rules[chr(c)] = ""
    for ch in "\t\n\r\u3000\u00a0":
        rules[ch] = " "
    rules["\r\n"] = " "
    # Composition of a base letter and a combining mark, as the compiled NFKC maps carry.
    for base in LATIN[:52] + GREEK + CYRILLIC:
        for mark in map(chr, range(0x300, 0x370)):
            composed = unicodedata.normalize("NFC", base + mark)
            if len(composed) == 1:
                rules[base + mark] = composed
    # Conjoining jamo sequences and the Hangul syllables they compose to.
    for lead in range(0x1100, 0x1113):
        for vowel in range(0x1161, 0x1176):
            rules[chr(lead) + chr(vowel)] = unicodedata.normalize("NFC", chr(lead) + chr(vowel))
            for trail in range(0x11A8, 0x11C3):
                rules[chr(lead) + chr(vowel) + chr(trail)] = unicodedata.normalize("NFC", chr(lead) + chr(vowel) + chr(trail))
    return rules


def build_charsmap(rules):
    table = bytearray()
    values = {}
    for key in sorted(rules):
        values[key.encode()] = len(table)
        table += rules[key].encode() + b"\0"
    # The trie: nested dicts from byte to child; the key None holds a value.
    root = {}
    for key, value in values.items():
        node = root
        for b in key:
            node = node.setdefault(b, {})
        node[None] = value
    units = {}
    used = {0}
    frontier = 1
    queue = [(root, 0)]
    while queue:
        node, pos = queue.pop(0)
        labels = sorted(k for k in node if k is not None)
        need = labels + ([0] if None in node else [])
        base = frontier
        while True:
            if base not in used and all((base ^ c) not in used for c in need):
                break
            base += 1
        while frontier in used:
            frontier += 1
        offset = pos ^ base
        assert offset < (1 << 21)
        unit = units.get(pos, 0)
        units[pos] = unit | (offset << 10) | ((1 << 8) if None in node else 0)
        for c in need:
            used.add(base ^ c)
        if None in node:
            units[base] = (1 << 31) | node[None]
        for c in labels:
            units[base ^ c] = c
            queue.append((node[c], base ^ c))
    size = max(units) + 1
    array = [units.get(i, 0) for i in range(size)]
    blob = struct.pack("<I", size * 4) + struct.pack("<%dI" % size, *array) + bytes(table)
    return base64.b64encode(blob).decode()


# --- the files ------------------------------------------------------------------------------------

def added(content, special=True, normalized=None, lstrip=False, rstrip=False, single_word=False, id=0):
    return {"id": id, "content": content, "single_word": single_word, "lstrip": lstrip, "rstrip": rstrip,
            "normalized": (not special) if normalized is None else normalized, "special": special}


def template(single, specials):
    seq = []
    for item in single:
        if item == "$A":
            seq.append({"Sequence": {"id": "A", "type_id": 0}})
        else:
            seq.append({"SpecialToken": {"id": item, "type_id": 0}})
    return {"type": "TemplateProcessing", "single": seq, "pair": seq + [{"Sequence": {"id": "B", "type_id": 1}}],
            "special_tokens": {name: {"id": name, "ids": [i], "tokens": [name]} for name, i in specials.items()}}


def tokenizer_file(model, normalizer=None, pre_tokenizer=None, post_processor=None, decoder=None, added_tokens=()):
    return {"version": "1.0", "truncation": None, "padding": None, "added_tokens": list(added_tokens),
            "normalizer": normalizer, "pre_tokenizer": pre_tokenizer, "post_processor": post_processor,
            "decoder": decoder, "model": model}


def unigram_pieces(rng, size, scripts, with_space=True):
    pieces = []
    seen = set()

    def put(p, score):
        if p not in seen:
            seen.add(p)
            pieces.append([p, score])

    for script, share in scripts:
        for ch in script:
            if rng.random() < share:
                put(ch, f32(-rng.uniform(8, 16)))
                if with_space and rng.random() < 0.5:
                    put(SPACE + ch, f32(-rng.uniform(8, 15)))
    for ch in "0123456789":
        put(ch, f32(-rng.uniform(6, 9)))
    words = pseudo_words(rng, size, alphabet_extra=GREEK[:5] + CYRILLIC[:5] + CJK[:5])
    rng.shuffle(words)
    tie = f32(-9.5)
    for i, w in enumerate(words):
        if len(pieces) >= size:
            break
        score = tie if i % 97 == 0 else f32(-3 - 12 * i / size + rng.uniform(-0.5, 0.5))
        put((SPACE + w) if with_space and rng.random() < 0.55 else w, score)
    return pieces


def t5_like(rng):
    vocab = [["<pad>", 0.0], ["</s>", 0.0], ["<unk>", 0.0], [SPACE, f32(-2.0122928619384766)]]
    vocab += unigram_pieces(rng, 32000 - 4, [(LATIN, 1.0), (PUNCT, 1.0), (GREEK, 0.8), (CYRILLIC, 0.7), (CJK, 0.6),
                                            (HANGUL, 0.5), (ARABIC, 0.5), (DEVANAGARI, 0.4)])[:32000 - 4]
    vocab += [["<extra_id_%d>" % i, 0.0] for i in range(99, -1, -1)]
    tokens = [added("<pad>", id=0), added("</s>", id=1), added("<unk>", id=2)]
    tokens += [added("<extra_id_%d>" % i, id=32000 + 99 - i) for i in range(99, -1, -1)]
    metaspace = {"type": "Metaspace", "replacement": SPACE, "prepend_scheme": "always", "split": True}
    return tokenizer_file(
        {"type": "Unigram", "unk_id": 2, "vocab": vocab, "byte_fallback": False},
        normalizer={"type": "Sequence", "normalizers": [
            {"type": "Precompiled", "precompiled_charsmap": build_charsmap(charsmap_rules())},
            {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "}]},
        pre_tokenizer={"type": "Sequence", "pretokenizers": [{"type": "WhitespaceSplit"}, metaspace]},
        post_processor=template(["$A", "</s>"], {"</s>": 1}),
        decoder=metaspace, added_tokens=tokens)


def byte_fallback_unigram(rng):
    vocab = [["<unk>", 0.0], ["<s>", 0.0], ["</s>", 0.0]] + [["<0x%02X>" % b, 0.0] for b in range(256)]
    vocab += unigram_pieces(rng, 3000, [(LATIN, 0.9), (PUNCT, 0.8), (GREEK, 0.3), (CJK, 0.1)])
    vocab.append([SPACE, f32(-2.5)])
    tokens = [added("<unk>", id=0), added("<s>", id=1), added("</s>", id=2),
              added("[[note]]", special=False, rstrip=True, id=len(vocab))]
    return tokenizer_file(
        {"type": "Unigram", "unk_id": 0, "vocab": vocab, "byte_fallback": True},
        normalizer={"type": "Sequence", "normalizers": [
            {"type": "Prepend", "prepend": SPACE},
            {"type": "Replace", "pattern": {"String": " "}, "content": SPACE}]},
        post_processor=template(["<s>", "$A"], {"<s>": 1}),
        decoder={"type": "Sequence", "decoders": [
            {"type": "Replace", "pattern": {"String": SPACE}, "content": " "},
            {"type": "ByteFallback"}, {"type": "Fuse"},
            {"type": "Strip", "content": " ", "start": 1, "stop": 0}]},
        added_tokens=tokens)


def metaspace_first_unigram(rng):
    vocab = [["<unk>", 0.0], ["<mask>", 0.0], ["<sep>", 0.0]]
    vocab += unigram_pieces(rng, 2500, [(LATIN, 1.0), (PUNCT, 1.0), (GREEK, 0.5), (CYRILLIC, 0.5)])
    n = len(vocab)
    tokens = [added("<unk>", id=0), added("<mask>", lstrip=True, id=1), added("<sep>", rstrip=True, id=2),
              added("xyz", special=False, single_word=True, id=n), added("\uff21\uff22", special=False, id=n + 1)]
    metaspace = {"type": "Metaspace", "replacement": SPACE, "prepend_scheme": "first", "split": False}
    return tokenizer_file(
        {"type": "Unigram", "unk_id": 0, "vocab": vocab},
        normalizer={"type": "NFKC"}, pre_tokenizer=metaspace, decoder=metaspace,
        post_processor=template(["$A", "<sep>"], {"<sep>": 2}), added_tokens=tokens)


def build_bpe(symbols, words, extra_vocab=(), prefix=None, suffix=None):
    vocab = {}
    for tok in extra_vocab:
        vocab.setdefault(tok, len(vocab))
    for s in symbols:
        vocab.setdefault(s, len(vocab))
        if prefix:
            vocab.setdefault(prefix + s, len(vocab))
        if suffix:
            vocab.setdefault(s + suffix, len(vocab))
    merges = []
    for w in words:
        chars = list(w)
        if prefix:
            chars = [chars[0]] + [prefix + c for c in chars[1:]]
        if suffix:
            chars[-1] = chars[-1] + suffix
        if any(c not in vocab for c in chars):
            continue
        current = chars[0]
        for nxt in chars[1:]:
            merged = current + (nxt[len(prefix):] if prefix else nxt)
            if merged not in vocab:
                vocab[merged] = len(vocab)
                merges.append([current, nxt])
            current = merged
    return vocab, merges


def byte_level_bpe(rng):
    sys.path.insert(0, os.path.dirname(__file__))
    table = []
    n = 256
    for b in range(256):
        if 33 <= b <= 126 or 161 <= b <= 172 or 174 <= b <= 255:
            table.append(chr(b))
        else:
            table.append(chr(n))
            n += 1
    words = []
    for w in pseudo_words(rng, 3000):
        text = (" " + w) if rng.random() < 0.6 else w
        words.append("".join(table[b] for b in text.encode()))
    for w in ["\u00e9t\u00e9", "\u043f\u0440\u0438", "\u4e2d\u6587", "\U0001F600"]:
        words.append("".join(table[b] for b in (" " + w).encode()))
    vocab, merges = build_bpe(table, words)
    vocab["<|endoftext|>"] = len(vocab)
    return tokenizer_file(
        {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
         "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False, "ignore_merges": False,
         "vocab": vocab, "merges": merges},
        normalizer={"type": "NFC"},
        pre_tokenizer={"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
        post_processor={"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": False, "use_regex": True},
        decoder={"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
        added_tokens=[added("<|endoftext|>", id=vocab["<|endoftext|>"])])


def sentencepiece_bpe(rng, byte_fallback):
    symbols = [SPACE] + [c for c in LATIN if rng.random() < 0.9] + PUNCT[:20] + GREEK[:10]
    extra = ["<unk>", "<s>", "</s>"] + (["<0x%02X>" % b for b in range(256)] if byte_fallback else [])
    words = [(SPACE + w) if rng.random() < 0.6 else w for w in pseudo_words(rng, 2000)]
    vocab, merges = build_bpe(symbols, words, extra_vocab=extra)
    merges = [" ".join(m) for m in merges]
    return tokenizer_file(
        {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
         "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": byte_fallback, "ignore_merges": False,
         "vocab": vocab, "merges": merges},
        normalizer={"type": "Sequence", "normalizers": [
            {"type": "Prepend", "prepend": SPACE},
            {"type": "Replace", "pattern": {"String": " "}, "content": SPACE}]},
        post_processor=template(["<s>", "$A"], {"<s>": 1}),
        decoder={"type": "Sequence", "decoders": [
            {"type": "Replace", "pattern": {"String": SPACE}, "content": " "},
            {"type": "ByteFallback"}, {"type": "Fuse"},
            {"type": "Strip", "content": " ", "start": 1, "stop": 0}]},
        added_tokens=[added("<unk>", id=0), added("<s>", id=1), added("</s>", id=2)])


def suffix_bpe(rng):
    symbols = [chr(c) for c in range(0x61, 0x7B)] + list("0123456789") + PUNCT[:12]
    vocab, merges = build_bpe(symbols, pseudo_words(rng, 1500), extra_vocab=["<unk>", "<pad>"], suffix="</w>")
    return tokenizer_file(
        {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
         "end_of_word_suffix": "</w>", "fuse_unk": True, "byte_fallback": False, "vocab": vocab, "merges": merges},
        normalizer={"type": "Sequence", "normalizers": [
            {"type": "NFD"}, {"type": "StripAccents"}, {"type": "Lowercase"}, {"type": "Strip", "strip_left": True,
                                                                                  "strip_right": True}]},
        pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "Whitespace"}, {"type": "Digits", "individual_digits": True},
            {"type": "Punctuation", "behavior": "Isolated"}]},
        decoder={"type": "BPEDecoder", "suffix": "</w>"},
        added_tokens=[added("<unk>", id=0), added("<pad>", id=1)])


def wordpiece_bert(rng):
    vocab = {}
    for t in ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]:
        vocab[t] = len(vocab)
    for c in [chr(c) for c in range(0x61, 0x7B)] + list("0123456789") + PUNCT + CJK[:200] + GREEK[25:]:
        vocab.setdefault(c, len(vocab))
        vocab.setdefault("##" + c, len(vocab))
    for w in pseudo_words(rng, 3000):
        vocab.setdefault(w if rng.random() < 0.6 else "##" + w, len(vocab))
    return tokenizer_file(
        {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
         "max_input_chars_per_word": 30, "vocab": vocab},
        normalizer={"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                    "strip_accents": None, "lowercase": True},
        pre_tokenizer={"type": "BertPreTokenizer"},
        post_processor={"type": "BertProcessing", "sep": ["[SEP]", 3], "cls": ["[CLS]", 2]},
        decoder={"type": "WordPiece", "prefix": "##", "cleanup": True},
        added_tokens=[added("[PAD]", id=0), added("[UNK]", id=1), added("[CLS]", id=2), added("[SEP]", id=3),
                      added("[MASK]", lstrip=True, id=4)])


def split_chain(rng):
    vocab = [["<unk>", 0.0]] + unigram_pieces(rng, 2000, [(LATIN, 1.0), (PUNCT, 1.0), (GREEK, 0.6)], with_space=False)
    return tokenizer_file(
        {"type": "Unigram", "unk_id": 0, "vocab": vocab},
        normalizer={"type": "Sequence", "normalizers": [
            {"type": "Nmt"}, {"type": "NFKD"}, {"type": "Replace", "pattern": {"Regex": "z+"}, "content": "-"},
            {"type": "Replace", "pattern": {"Regex": "[0-9]{2}"}, "content": "##"}, {"type": "NFC"},
            {"type": "Strip", "strip_left": False, "strip_right": True}]},
        pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": "\\p{N}+|[^\\s\\p{L}\\p{N}]+"}, "behavior": "Isolated", "invert": False},
            {"type": "Split", "pattern": {"String": "-"}, "behavior": "MergedWithPrevious", "invert": False},
            {"type": "Split", "pattern": {"Regex": "[aeiou]"}, "behavior": "MergedWithNext", "invert": False},
            {"type": "Split", "pattern": {"Regex": "\\s+"}, "behavior": "Removed", "invert": False},
            {"type": "Split", "pattern": {"Regex": "[^x]+"}, "behavior": "Contiguous", "invert": True},
            {"type": "CharDelimiterSplit", "delimiter": "|"},
            {"type": "Punctuation", "behavior": "Contiguous"}, {"type": "Digits", "individual_digits": False}]},
        decoder={"type": "Sequence", "decoders": [{"type": "Fuse"}, {"type": "Strip", "content": "-", "start": 2,
                                                                       "stop": 0}]},
        added_tokens=[added("<unk>", id=0)])


def byte_level_normalizer(rng):
    file = byte_level_bpe(rng)
    file["normalizer"] = {"type": "Sequence", "normalizers": [{"type": "NFKC"}, {"type": "ByteLevel"}]}
    file["pre_tokenizer"] = {"type": "Split", "pattern": {"String": "\u0120"}, "behavior": "MergedWithNext",
                             "invert": False}
    return file


FILES = {
    "byte_level_normalizer_bpe.json": byte_level_normalizer,
    "t5_unigram.json": t5_like,
    "byte_fallback_unigram.json": byte_fallback_unigram,
    "metaspace_first_unigram.json": metaspace_first_unigram,
    "byte_level_bpe.json": byte_level_bpe,
    "fuse_unk_bpe.json": lambda rng: sentencepiece_bpe(rng, False),
    "byte_fallback_bpe.json": lambda rng: sentencepiece_bpe(rng, True),
    "suffix_bpe.json": suffix_bpe,
    "wordpiece_bert.json": wordpiece_bert,
    "split_chain_unigram.json": split_chain,
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for i, (name, make) in enumerate(sorted(FILES.items())):
        data = make(random.Random(1000 + i))
        text = json.dumps(data, indent=2, ensure_ascii=False)
        tmp = os.path.join(folder, name + ".tmp")
        with open(tmp, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(tmp, os.path.join(folder, name))


if __name__ == "__main__":
    main()
