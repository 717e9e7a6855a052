#pragma once
// Registers the pixel decoders with DCMTK's codec list: our RLE decoder first
// (so it wins over DCMTK's own), DCMTK's JPEG (baseline, extended,
// progressive, lossless; 8, 12 and 16 bits) and JPEG-LS decoders, and our
// JPEG 2000 decoder. Safe to call more than once and from several threads;
// the codecs stay registered until UnregisterDicomCodecs.
void RegisterDicomCodecs();

// Removes what RegisterDicomCodecs added (at program end, to keep leak
// checkers quiet).
void UnregisterDicomCodecs();
