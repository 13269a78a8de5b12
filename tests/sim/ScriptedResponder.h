#pragma once

#include "sim/link/FrameResponder.h"

#include <QList>
#include <QMap>

// A tiny stand-in logger for the link tests: fixed answers per command code (command 7 answers
// with an identification), every request recorded.
class ScriptedResponder final : public sim::FrameResponder {
public:
    ScriptedResponder() {
        // Identification: software version at 0, hardware version at 8, serial number at 16,
        // system number at 32.
        QByteArray id(33, '\0');
        id.replace(0, 4, "2.14");
        id.replace(8, 3, "H07");
        id.replace(16, 9, "VC1-00042");
        id[32] = 5;
        answers.insert(7, id);
    }

    QMap<quint8, QByteArray> answers; // data part of the payload per command
    QList<QByteArray> requests;       // every frame answered
    bool byteMode = false;            // expect the next requests byte by byte
    bool rawMode = false;             // take raw input
    QByteArray rawInput;              // raw input taken
    QByteArray rawAnswer = "~";       // answer to each raw chunk

    sim::Reply respond(const QByteArray& frame) override {
        requests.append(frame);
        return sim::Reply{0xFC, answers.value(quint8(frame[0])), false};
    }
    bool byteModeExpected() const override { return byteMode; }
    bool rawInputExpected() const override { return rawMode; }
    QByteArray consumeRaw(QByteArray& pending) override {
        rawInput += pending;
        pending.clear();
        return rawAnswer;
    }
};
