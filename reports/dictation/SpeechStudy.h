#pragma once
// What a file-drop message may say of a study, read from its record and its
// first image on the user-interface thread.

#include "reports/dictation/SpeechTemplates.h"

class CDcvStudy;

SSpeechStudy SpeechStudyOf(CDcvStudy& study);
