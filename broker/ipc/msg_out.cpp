#include "broker/ipc/msg_out.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "broker/ipc/channel.h"
#include "broker/ipc/encoder.h"
#include "broker/ipc/wire_format.h"

namespace vantrel {

namespace {

bool WriteWords(ipc::Channel& channel, const std::vector<uint64_t>& words) {
  return channel.transport->Write(reinterpret_cast<const uint8_t*>(words.data()),
                                  words.size() * sizeof(uint64_t));
}

IpcResult Encode(ipc::Encoder& encoder, ipc::Channel& channel, int32_t messageId,
                 MsgParam** params, int32_t count) {
  if (!ipc::EncodeParams(encoder, messageId, params, static_cast<size_t>(count))) {
    return IpcResult::EncodeFailed;
  }
  const auto& words = encoder.words();
  // Never write a message that a conforming receiver must refuse.
  if (words.size() > static_cast<size_t>(wire::MaxTotalWords)) return IpcResult::EncodeFailed;
  return WriteWords(channel, words) ? IpcResult::Ok : IpcResult::WriteFailed;
}

// The text's units, then zero padding to a whole word and the trailer in one write.
IpcResult WriteStreamedText(ipc::Channel& channel, StreamedText& text, std::u16string& piece) {
  const size_t pieceUnits = piece.size();
  const uint64_t units = text.Units();
  for (uint64_t done = 0; done < units;) {
    const size_t count = static_cast<size_t>(units - done < pieceUnits ? units - done : pieceUnits);
    if (!text.Next(piece.data(), count)) return IpcResult::WriteFailed;
    if (!channel.transport->Write(reinterpret_cast<const uint8_t*>(piece.data()),
                                  count * sizeof(char16_t))) {
      return IpcResult::WriteFailed;
    }
    done += count;
  }
  uint8_t tail[16] = {};
  const size_t padding = (8 - units * sizeof(char16_t) % 8) % 8;
  const uint64_t trailer = wire::TrailerMagic;
  std::memcpy(tail + padding, &trailer, sizeof trailer);
  return channel.transport->Write(tail, padding + sizeof trailer) ? IpcResult::Ok
                                                                   : IpcResult::WriteFailed;
}

}  // namespace

IpcResult MsgOut::SendStreamed(ipc::Channel& channel, int32_t messageId, MsgParam& first,
                               StreamedText& text) const {
  MsgParam second = MakeWStringParam({});
  MsgParam* params[] = {&first, &second};
  ipc::Encoder encoder;
  if (!ipc::EncodeParams(encoder, messageId, params, 2) ||
      !encoder.DeferLastWideString(text.Units())) {
    return IpcResult::EncodeFailed;
  }
  // The words end before the trailer; the message's total counts the text's words.
  if (encoder.words()[3] > static_cast<uint64_t>(wire::MaxTotalWords)) {
    return IpcResult::EncodeFailed;
  }
  // Kept for the thread's later replies; had before the first byte goes out.
  thread_local std::u16string piece;
  if (piece.size() < StreamedPieceUnits) piece.resize(StreamedPieceUnits);
  if (!WriteWords(channel, encoder.words())) return IpcResult::WriteFailed;
  try {
    return WriteStreamedText(channel, text, piece);
  } catch (...) {
    // Part of the message is out and no honest end can follow: the connection must end, not
    // carry another message inside this one.
    return IpcResult::WriteFailed;
  }
}

IpcResult MsgOut::Send(ipc::Channel& channel, int32_t messageId, MsgParam** params,
                       int32_t count) const {
  thread_local std::vector<uint64_t> storage;
  ipc::Encoder encoder(std::move(storage));
  const IpcResult result = Encode(encoder, channel, messageId, params, count);
  storage = encoder.TakeWords();
  if (storage.capacity() * sizeof(uint64_t) > RetainedStorageBytes) {
    std::vector<uint64_t>().swap(storage);
  }
  return result;
}

}  // namespace vantrel
