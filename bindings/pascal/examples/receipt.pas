{ A receipt with Polish names at two rates, deposit packs, card and cash, and the change. }
program Receipt;
{$IFDEF FPC}{$MODE DELPHI}{$CODEPAGE UTF8}{$ENDIF}
uses {$IFDEF UNIX}cwstring,{$ENDIF} Tarvik;
var P: TTarvikPrinter;
begin
  P := TTarvikPrinter.Create;
  P.OpenReceipt('Sklep Pod Lipą', 'ul. Żółkiewskiego 5, Kraków');
  P.AddLine('Chleb żytni', '2', 'szt', '4.50', 'A', '9.00');
  P.AddLine('Gruszki klapsy', '1,25', 'kg', '6.80', 'B', '8.50');
  P.AddPack(1, 6, '0.50'); P.AddPayment(2, '10.00', 'Karta'); P.AddPayment(0, '20.00', 'Gotówka');
  P.CloseReceiptEx('17.50');
end.
