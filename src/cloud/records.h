// Every record the cloud API answers or is sent, in one include: the account
// and health answers, tasks, the hosted mailbox, the brief and its
// corrections, the calendar, contacts and agents. Read a reply with
// text::read_json<T>(body) and write a record for the front end with
// text::to_json(record) (or Json(record)); envelopes, Health, AgentsPage,
// Correction and CorrectionsPage are read only. The task records are in the
// vocabulary module (vocabulary/cloud_tasks.h), below the filing rules.
#pragma once

#include "cloud/records/account.h"
#include "cloud/records/agents.h"
#include "cloud/records/brief.h"
#include "cloud/records/calendar.h"
#include "cloud/records/contacts.h"
#include "cloud/records/mail.h"
#include "vocabulary/cloud_tasks.h"
