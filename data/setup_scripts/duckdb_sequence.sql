create sequence if not exists eternal_logical_sequence;

