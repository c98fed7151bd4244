-- Indexes the report's statements need; the same text serves both backends.
-- Without the first one the detail statement scans every accumulated value once per contract.
CREATE INDEX IX_NM_ACUMU_CONT ON NM_ACUMU (COD_EMPR, COD_EMPL, NRO_CONT, FEC_FINA);
CREATE INDEX IX_NM_ACUMU_FINA ON NM_ACUMU (COD_EMPR, FEC_FINA);
CREATE INDEX IX_NM_CONTR_ACTI ON NM_CONTR (COD_EMPR, IND_ACTI);
